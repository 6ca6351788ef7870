// Assistant panels: the roots of the side windows and of the template editor.
export {
  CandidatePanel,
  HintsPanel,
  NegativeFindingsPanel,
  SearchQaPanel,
  TemplateEditor,
  TemplateGenPanel,
  TnmRefPanel,
} from './placeholders';

export { BoilerplatePanel } from './boilerplate';
export { KeyImagePanel } from './key-image';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
