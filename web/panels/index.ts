// Assistant panels: the roots of the side windows and of the template editor.
export {
  HintsPanel,
  KeyImagePanel,
  NegativeFindingsPanel,
  SearchQaPanel,
  TemplateEditor,
  TemplateGenPanel,
  TnmRefPanel,
} from './placeholders';

export { BoilerplatePanel } from './boilerplate';
export { CandidatePanel } from './candidate';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
