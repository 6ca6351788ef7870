import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { resetShell } from '../platform/shell';

afterEach(() => {
  cleanup();
  // A test that swapped in a fake must not leak it into the next one.
  resetShell();
});
