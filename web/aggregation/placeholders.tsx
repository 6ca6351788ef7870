import { STARTUP, WindowPlaceholder } from '../platform';

export const AggregationView = () => <WindowPlaceholder name="AggregationView" startup={STARTUP.full} />;
