import { STARTUP, WindowPlaceholder } from '../platform';

export const CandidatePanel = () => <WindowPlaceholder name="CandidatePanel" startup={STARTUP.full} />;
export const HintsPanel = () => <WindowPlaceholder name="HintsPanel" startup={STARTUP.hints} />;
export const KeyImagePanel = () => <WindowPlaceholder name="KeyImagePanel" startup={STARTUP.keyImage} />;
export const SearchQaPanel = () => <WindowPlaceholder name="SearchQaPanel" startup={STARTUP.full} />;
