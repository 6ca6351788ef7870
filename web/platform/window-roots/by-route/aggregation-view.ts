export { AggregationView as default } from '../../../aggregation';
