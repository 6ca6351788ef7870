// Events of a screen capture. The shell sends the image to one window; the overlay
// broadcasts a failure or a cancel to every window.
export const SCREENSHOT_CAPTURED_MAIN_EVENT = 'screenshot-captured-main';
export const SCREENSHOT_ERROR_EVENT = 'screenshot-error';
export const SCREENSHOT_CANCELLED_EVENT = 'screenshot-cancelled';
