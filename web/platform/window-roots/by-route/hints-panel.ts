export { HintsPanel as default } from '../../../panels';
