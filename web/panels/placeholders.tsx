import { STARTUP, WindowPlaceholder } from '../platform';

export const CandidatePanel = () => <WindowPlaceholder name="CandidatePanel" startup={STARTUP.full} />;
export const HintsPanel = () => <WindowPlaceholder name="HintsPanel" startup={STARTUP.hints} />;
export const KeyImagePanel = () => <WindowPlaceholder name="KeyImagePanel" startup={STARTUP.keyImage} />;
export const TemplateGenPanel = () => <WindowPlaceholder name="TemplateGenPanel" startup={STARTUP.full} />;
export const SearchQaPanel = () => <WindowPlaceholder name="SearchQaPanel" startup={STARTUP.full} />;
