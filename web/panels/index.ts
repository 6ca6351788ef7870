// Assistant panels: the roots of the side windows and of the template editor.
export {
  BoilerplatePanel,
  CandidatePanel,
  HintsPanel,
  KeyImagePanel,
  NegativeFindingsPanel,
  SearchQaPanel,
  TemplateGenPanel,
  TnmRefPanel,
} from './placeholders';
export { TemplateEditor } from './template-editor';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
