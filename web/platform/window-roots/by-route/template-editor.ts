export { TemplateEditor as default } from '../../../panels';
