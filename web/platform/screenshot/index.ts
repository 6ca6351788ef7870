// Screen capture: the overlay window's screen and the main window's hook.
export { SCREENSHOT_CANCELLED_EVENT, SCREENSHOT_CAPTURED_MAIN_EVENT, SCREENSHOT_ERROR_EVENT } from './events';
export { captureRequest, selectionRect } from './geometry';
export type { CaptureRequest, Rect } from './geometry';
export { ScreenshotOverlay } from './ScreenshotOverlay';
export { useScreenshot } from './use-screenshot';
export type { ScreenshotStatus, UseScreenshot, UseScreenshotOptions } from './use-screenshot';
