export * as shell from './shell';
export {
  createFakeDesktop,
  errorText,
  resetShell,
  setShellImplementation,
} from './shell';
export type { CommandError, FakeDesktop, FakeWindow, Shell, Store, UnlistenFn } from './shell';
export { MainScreen } from './MainScreen';
