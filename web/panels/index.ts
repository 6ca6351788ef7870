// Assistant panels: the roots of the side windows and of the template editor.
export {
  BoilerplatePanel,
  CandidatePanel,
  HintsPanel,
  KeyImagePanel,
  NegativeFindingsPanel,
  SearchQaPanel,
  TemplateEditor,
  TemplateGenPanel,
  TnmRefPanel,
} from './placeholders';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
