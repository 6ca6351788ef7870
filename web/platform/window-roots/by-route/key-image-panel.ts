export { KeyImagePanel as default } from '../../../panels';
