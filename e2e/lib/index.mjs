// The end-to-end harness: import from here.
export { App, DEFAULT_BINARY, IDENTIFIER, NO_UPDATE_SERVER, binaryPath, launch } from './app.mjs';
export { unexpectedGlibProblems } from './program-log.mjs';
export { installRecordingBrowser, recordedUrls } from './browser.mjs';
export { startSessionBus } from './dbus.mjs';
export { startDriver } from './driver.mjs';
export { decodePng, pixelsOtherThan } from './png.mjs';
export { cleanupSync, freePort, makeTempDir, ownTempDirs, processTree, removeTempDir, sleep, startProcess, stopProcess, waitFor, holdsFor, within, AFTER_CAUSE_MS } from './procs.mjs';
export { startStandin } from './standin.mjs';
export { Session, WebDriverError, driverStatus } from './webdriver.mjs';
export * as x11 from './x11.mjs';
export { startXvfb } from './xvfb.mjs';
