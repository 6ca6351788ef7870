import { flushSync } from 'react-dom';
import { createRoot, hydrateRoot } from 'react-dom/client';
import { staticSignInDrawn } from '../auth/static-sign-in';
import { mainWindowApp } from './main-window/app';
import { applyBaseFont } from '../theme/theme';
import '../theme/theme.css';
import '../main.css';

// The entry of index.html, the main window's page (the other windows load window.html).
const root = document.getElementById('root');
if (root) {
  const app = mainWindowApp();
  // The page's rule that kept its sign-in form undrawn is not for the forms React draws.
  document.getElementById('vq-first-screen')?.remove();
  if (staticSignInDrawn()) {
    // The page drew the sign-in form, which is exactly React's first render: React takes its
    // nodes over, so what the doctor typed there, the focus, the caret and a conversion stay.
    hydrateRoot(root, app);
  } else {
    const reactRoot = createRoot(root);
    // Rendered in the task that runs the entry, not in one the scheduler queues after it.
    flushSync(() => reactRoot.render(app));
  }
  // The base font once the sign-in form's frame has painted (a timer set in that frame): the
  // form and the static frame before it are drawn in the fallback the families resolve to
  // where neither is installed, without their look-ups.
  requestAnimationFrame(() => setTimeout(applyBaseFont, 0));
}
