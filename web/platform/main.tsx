import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PAGE_ROUTE } from './router/routes';
import { WindowRouter } from './router/WindowRouter';
import './theme/theme.css';
import './main.css';

// The mini float's window is transparent; only its own button may show.
if (PAGE_ROUTE === 'mini-float') document.documentElement.classList.add('mini-float');

const root = document.getElementById('root');
if (root) {
  createRoot(root).render(
    <StrictMode>
      <WindowRouter />
    </StrictMode>,
  );
}
