// Assistant panels: the roots of the side windows and of the template editor.
export {
  CandidatePanel,
  HintsPanel,
  KeyImagePanel,
  SearchQaPanel,
} from './placeholders';
export { TemplateEditor } from './template-editor';
export { NegativeFindingsPanel } from './negative-findings';
export { TnmRefPanel } from './tnm-ref';
export { TemplateGenPanel } from './template-gen';

export { BoilerplatePanel } from './boilerplate';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
