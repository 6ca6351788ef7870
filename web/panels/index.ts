// Assistant panels: the roots of the side windows and of the template editor.
export { TemplateEditor } from './template-editor';

export { BoilerplatePanel } from './boilerplate';
export { CandidatePanel } from './candidate';
export { HintsPanel } from './hints';
export { KeyImagePanel } from './key-image';
export { NegativeFindingsPanel } from './negative-findings';
export { SearchQaPanel } from './search-qa';
export { TemplateGenPanel } from './template-gen';
export { TnmRefPanel } from './tnm-ref';

// The template schema, a shared part that other folders may also import from its own index.
export * from './template-schema';
