import { Suspense, type ComponentType } from 'react';
import { lazyRoot, type LazyRoot } from './lazy-root';
import type { RouteName } from './routes';

export type WindowRoute = Exclude<RouteName, 'main'>;
type Loader = () => Promise<{ default: ComponentType }>;

// Every window loads the one page; the main window's code is in its entry, each other window's
// root in a chunk of its own, loaded once the route is known. One module per route in windows/,
// named by the route, so the build can list what each window loads.
const LOADERS: Record<WindowRoute, Loader> = {
  'screenshot-overlay': () => import('./windows/screenshot-overlay'),
  'mini-float': () => import('./windows/mini-float'),
  'candidate-panel': () => import('./windows/candidate-panel'),
  'boilerplate-panel': () => import('./windows/boilerplate-panel'),
  'hints-panel': () => import('./windows/hints-panel'),
  'key-image-panel': () => import('./windows/key-image-panel'),
  'template-editor': () => import('./windows/template-editor'),
  'template-gen-panel': () => import('./windows/template-gen-panel'),
  'negative-findings-panel': () => import('./windows/negative-findings-panel'),
  'tnm-ref-panel': () => import('./windows/tnm-ref-panel'),
  'search-qa-panel': () => import('./windows/search-qa-panel'),
  'review-panel': () => import('./windows/review-panel'),
  'aggregation-view': () => import('./windows/aggregation-view'),
  settings: () => import('./windows/settings'),
};

const ROOTS = Object.fromEntries(
  Object.entries(LOADERS).map(([route, load]) => [route, lazyRoot(() => load().then((m) => m.default))]),
) as Record<WindowRoute, LazyRoot<object>>;

/** Loads the chunk of a window's root ahead of its first render. */
export function preloadWindowRoot(route: WindowRoute): Promise<unknown> {
  return ROOTS[route].preload();
}

/** The root of a routed window. */
export function RouteRoot({ route }: { route: WindowRoute }) {
  const Root = ROOTS[route];
  // Nothing while the chunk loads: the page is as blank as before the entry ran.
  return (
    <Suspense fallback={null}>
      <Root />
    </Suspense>
  );
}
