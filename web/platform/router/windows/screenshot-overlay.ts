export { ScreenshotOverlay as default } from '../../screenshot';
