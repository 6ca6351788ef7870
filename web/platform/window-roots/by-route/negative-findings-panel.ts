export { NegativeFindingsPanel as default } from '../../../panels';
