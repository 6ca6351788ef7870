import { STARTUP, WindowPlaceholder } from '../platform';

export const CandidatePanel = () => <WindowPlaceholder name="CandidatePanel" startup={STARTUP.full} />;
export const KeyImagePanel = () => <WindowPlaceholder name="KeyImagePanel" startup={STARTUP.keyImage} />;
export const TemplateEditor = () => <WindowPlaceholder name="TemplateEditor" startup={STARTUP.templateEditor} />;
export const TemplateGenPanel = () => <WindowPlaceholder name="TemplateGenPanel" startup={STARTUP.full} />;
export const NegativeFindingsPanel = () => <WindowPlaceholder name="NegativeFindingsPanel" startup={STARTUP.full} />;
export const TnmRefPanel = () => <WindowPlaceholder name="TnmRefPanel" startup={STARTUP.full} />;
