import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { ErrorBoundary } from './router/ErrorBoundary';
import { MainApp } from './router/MainApp';
import './theme/theme.css';
import './main.css';

// The entry of index.html, the main window's page (the other windows load window.html).
const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <ErrorBoundary>
        <MainApp />
      </ErrorBoundary>
    </StrictMode>,
  );
}
