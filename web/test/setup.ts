import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach, vi } from 'vitest';
import { resetAllStores, resetShell } from '../platform/testing';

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
