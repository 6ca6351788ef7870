import { StrictMode } from 'react';
import { ErrorBoundary } from './ErrorBoundary';
import { MainApp } from './MainApp';

/** The main window's root as its entry mounts it, and as the build renders its first screen. */
export function mainWindowApp() {
  return (
    <StrictMode>
      <ErrorBoundary>
        <MainApp />
      </ErrorBoundary>
    </StrictMode>
  );
}
