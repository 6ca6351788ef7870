import { useEffect, useState, type ComponentType } from 'react';
import { lazyRoot, type LazyRoot } from '../window-frame/lazy-root';
import type { RouteName } from '../window-frame/routes';

export type WindowRoute = Exclude<RouteName, 'main'>;
type Loader = () => Promise<{ default: ComponentType }>;

// Every window loads the one page; the main window's code is in its entry, each other window's
// root in a chunk of its own, loaded once the route is known. One module per route in windows/,
// named by the route, so the build can list what each window loads.
const LOADERS: Record<WindowRoute, Loader> = {
  'screenshot-overlay': () => import('./by-route/screenshot-overlay'),
  'mini-float': () => import('./by-route/mini-float'),
  'candidate-panel': () => import('./by-route/candidate-panel'),
  'boilerplate-panel': () => import('./by-route/boilerplate-panel'),
  'hints-panel': () => import('./by-route/hints-panel'),
  'key-image-panel': () => import('./by-route/key-image-panel'),
  'template-editor': () => import('./by-route/template-editor'),
  'template-gen-panel': () => import('./by-route/template-gen-panel'),
  'negative-findings-panel': () => import('./by-route/negative-findings-panel'),
  'tnm-ref-panel': () => import('./by-route/tnm-ref-panel'),
  'search-qa-panel': () => import('./by-route/search-qa-panel'),
  'review-panel': () => import('./by-route/review-panel'),
  'aggregation-view': () => import('./by-route/aggregation-view'),
  settings: () => import('./by-route/settings'),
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
  // Rendered once its chunk is in (`lazyRoot` marks a settled load with its status), never
  // suspended on it: a Suspense boundary that showed its fallback is revealed only after React's
  // throttle (300 ms from that fallback), which held every window's first picture that long.
  // Nothing is drawn meanwhile, as before the entry ran; a chunk that fails renders all the same,
  // to its error.
  const [loaded, setLoaded] = useState(() => 'status' in Root.preload());
  useEffect(() => {
    const done = () => setLoaded(true);
    Root.preload().then(done, done);
  }, [Root]);
  return loaded && <Root />;
}
