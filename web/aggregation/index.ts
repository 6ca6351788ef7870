// Checkup aggregation: the aggregation window's root.
export { AggregationView } from './placeholders';
export * from './dataset';
export * from './member';
export * from './local-texts';
