// Assistant panels: the roots of the side windows and of the template editor.
export {
  CandidatePanel,
  KeyImagePanel,
  NegativeFindingsPanel,
  TemplateEditor,
  TemplateGenPanel,
  TnmRefPanel,
} from './placeholders';

export { BoilerplatePanel } from './boilerplate';
export { HintsPanel } from './hints';
export { SearchQaPanel } from './search-qa';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
