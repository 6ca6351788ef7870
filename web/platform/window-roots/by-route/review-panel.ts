export { ReviewPanel as default } from '../../../authoring/editor/review';
