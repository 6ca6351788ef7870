import { STARTUP, WindowPlaceholder } from '../platform';

export const KeyImagePanel = () => <WindowPlaceholder name="KeyImagePanel" startup={STARTUP.keyImage} />;
