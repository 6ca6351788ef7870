import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { resetAppStore } from '../platform/app-store/app-store';
import { resetAuthStore } from '../platform/auth/auth-store';
import { resetHotkeyFailures } from '../platform/hotkeys/registration-failures';
import { resetSettingsStore } from '../platform/settings/settings-store';
import { resetShell } from '../platform/shell';
import { resetTitleBarPlacement } from '../platform/title-bar/TitleBar';

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  // A test that swapped in a fake must not leak it into the next one.
  resetShell();
  resetSettingsStore();
  resetAuthStore();
  resetAppStore();
  resetHotkeyFailures();
  resetTitleBarPlacement();
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  window.location.hash = '';
});
