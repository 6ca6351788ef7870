import { STARTUP, WindowPlaceholder } from '../platform';

export const ReviewPanel = () => <WindowPlaceholder name="ReviewPanel" startup={STARTUP.full} />;
