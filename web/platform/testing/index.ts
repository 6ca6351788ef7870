// What only tests use: the in-memory desktop, the switch of the shell implementation and the
// resets of every store. Production code cannot import this module (the lint says so).
export { resetShell, setShellImplementation } from '../shell';
export { createFakeDesktop } from '../shell/fake';
export type {
  CommandContext,
  CommandHandler,
  DialogAnswer,
  DialogResult,
  FakeDesktop,
  FakeDesktopOptions,
  FakeWindow,
  FakeWindowState,
  RecordedCall,
  RecordedDelivery,
} from '../shell/fake';
export { resetAllStores } from '../stores/define-store';

// Dictation's devices: a WebSocket the test drives and an audio system over a generated tone.
export { FakeAudioContext, FakeWebSocket, FakeWorkletNode, fakeMicrophone, settle } from '../dictation/fake-audio';
export type { FakeMicrophone } from '../dictation/fake-audio';
