export { ScreenshotOverlay as default } from '../screenshot-overlay/ScreenshotOverlay';
