import { STARTUP, WindowPlaceholder } from '../platform';

export const CandidatePanel = () => <WindowPlaceholder name="CandidatePanel" startup={STARTUP.full} />;
export const HintsPanel = () => <WindowPlaceholder name="HintsPanel" startup={STARTUP.hints} />;
export const TemplateEditor = () => <WindowPlaceholder name="TemplateEditor" startup={STARTUP.templateEditor} />;
export const TemplateGenPanel = () => <WindowPlaceholder name="TemplateGenPanel" startup={STARTUP.full} />;
export const NegativeFindingsPanel = () => <WindowPlaceholder name="NegativeFindingsPanel" startup={STARTUP.full} />;
export const TnmRefPanel = () => <WindowPlaceholder name="TnmRefPanel" startup={STARTUP.full} />;
export const SearchQaPanel = () => <WindowPlaceholder name="SearchQaPanel" startup={STARTUP.full} />;
