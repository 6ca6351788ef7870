import '@testing-library/jest-dom/vitest';
import { cleanup, configure } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { resetAllStores, resetShell } from '../platform/testing';

// Waits end as soon as what they wait for holds; their limits are what a machine busy with other
// builds and tests needs (a test that passes does not wait longer), not the library's 1 s.
const WAIT_LIMIT_MS = 15_000;
configure({ asyncUtilTimeout: WAIT_LIMIT_MS });
const waitFor = vi.waitFor;
vi.waitFor = ((callback, options) =>
  waitFor(callback, typeof options === 'number' ? options : { timeout: WAIT_LIMIT_MS, ...options })) as typeof vi.waitFor;

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  // A test that swapped in a fake must not leak it into the next one.
  resetShell();
  resetAllStores();
  // Tests that run outside the DOM (the lint's own) have no page to clean.
  if (typeof document === 'undefined') return;
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
  window.location.hash = '';
});
