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
