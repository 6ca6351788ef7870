// Checkup aggregation: the aggregation window's root.
export { AggregationView } from './placeholders';
export * from './dataset';
