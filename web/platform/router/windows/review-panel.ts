export { ReviewPanel as default } from '../../../authoring';
