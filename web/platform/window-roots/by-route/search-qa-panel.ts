export { SearchQaPanel as default } from '../../../panels';
