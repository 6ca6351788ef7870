// Screen reading through the service's OCR.
export {
  OCR_PATH,
  extractReportText,
  fillEmptyFields,
  mapOcrAnswer,
  ocrRequestFor,
  runOcr,
} from './ocr';
export type { OcrMode, OcrResult } from './ocr';
