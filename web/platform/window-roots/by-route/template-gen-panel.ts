export { TemplateGenPanel as default } from '../../../panels';
