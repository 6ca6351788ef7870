import { STARTUP, WindowPlaceholder } from '../platform';

export const TemplateGenPanel = () => <WindowPlaceholder name="TemplateGenPanel" startup={STARTUP.full} />;
export const NegativeFindingsPanel = () => <WindowPlaceholder name="NegativeFindingsPanel" startup={STARTUP.full} />;
export const TnmRefPanel = () => <WindowPlaceholder name="TnmRefPanel" startup={STARTUP.full} />;
