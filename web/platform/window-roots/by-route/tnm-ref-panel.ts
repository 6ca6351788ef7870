export { TnmRefPanel as default } from '../../../panels';
