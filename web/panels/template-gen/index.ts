export { TemplateGenPanel } from './TemplateGenPanel';
export { assembleTemplateText, segmentTemplateText } from './template-text';
export type { TemplateSegment } from './template-text';
