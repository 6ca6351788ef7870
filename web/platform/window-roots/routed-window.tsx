import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import { PAGE_ROUTE } from '../window-frame/routes';
import { RouteRoot } from './WindowRouter';
import { applyBaseFont } from '../theme/theme';
import '../theme/theme.css';
import '../main.css';

// The entry of window.html, the page of every window but the main one: the route in the
// fragment picks the window's root, loaded as a chunk of its own. None of the main window's code
// (sign-in, title bar, update notice) is loaded here. A fragment that names no window shows nothing.
if (PAGE_ROUTE !== 'main') {
  // The mini float's window is transparent; only its own button may show.
  if (PAGE_ROUTE === 'mini-float') document.documentElement.classList.add('mini-float');
  // The overlay's is too; it comes up hidden, and its page shows it once it has made itself clear
  // and drawn the screen on it, so its class needs no early setting here.
  applyBaseFont();
  const root = document.getElementById('root');
  if (root) {
    createRoot(root).render(
      <StrictMode>
        <RouteRoot route={PAGE_ROUTE} />
      </StrictMode>,
    );
  }
}
