export { BoilerplatePanel as default } from '../../../panels';
