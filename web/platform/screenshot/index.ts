// Screen capture: the main window's hook and what the overlay window's screen shares with it.
export { SCREENSHOT_CANCELLED_EVENT, SCREENSHOT_CAPTURED_MAIN_EVENT, SCREENSHOT_ERROR_EVENT } from './events';
export { captureRequest, selectionRect } from './geometry';
export type { CaptureRequest, Rect } from './geometry';
export { useScreenshot } from './use-screenshot';
export type { ScreenshotStatus, UseScreenshot, UseScreenshotOptions } from './use-screenshot';
