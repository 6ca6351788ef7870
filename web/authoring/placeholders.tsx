import { ScreenPlaceholder, STARTUP, WindowPlaceholder } from '../platform';

export const EditorScreen = () => <ScreenPlaceholder name="EditorScreen" />;
export const ReviewPanel = () => <WindowPlaceholder name="ReviewPanel" startup={STARTUP.full} />;
