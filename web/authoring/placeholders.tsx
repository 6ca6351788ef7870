import { ScreenPlaceholder } from '../platform';

export const EditorScreen = () => <ScreenPlaceholder name="EditorScreen" />;
