// Which root a window shows, decided once from its address fragment.

export type RouteName =
  | 'screenshot-overlay'
  | 'mini-float'
  | 'candidate-panel'
  | 'boilerplate-panel'
  | 'hints-panel'
  | 'key-image-panel'
  | 'template-editor'
  | 'template-gen-panel'
  | 'negative-findings-panel'
  | 'tnm-ref-panel'
  | 'search-qa-panel'
  | 'review-panel'
  | 'aggregation-view'
  | 'settings'
  | 'main';

const EXACT: RouteName[] = ['screenshot-overlay', 'mini-float'];
const PREFIX: RouteName[] = [
  'candidate-panel',
  'boilerplate-panel',
  'hints-panel',
  'key-image-panel',
  'template-editor',
  'template-gen-panel',
  'negative-findings-panel',
  'tnm-ref-panel',
  'search-qa-panel',
  'review-panel',
  'aggregation-view',
  'settings',
];

/**
 * A fragment that names a window's route: the exact names, then the prefixes, in table order.
 * The page's start-up script tests it too, to run the routed windows' entry or the main window's.
 */
export const ROUTED_FRAGMENT = new RegExp(`^#(?:(${EXACT.join('|')})$|(${PREFIX.join('|')}))`);

/** The first test that holds, in table order; anything else is the main window. */
export function pickRoute(hash: string): RouteName {
  const found = ROUTED_FRAGMENT.exec(hash);
  return (found?.[1] ?? found?.[2] ?? 'main') as RouteName;
}

/** This page's route, fixed when the script is first evaluated. */
export const PAGE_ROUTE: RouteName = pickRoute(typeof window === 'undefined' ? '' : window.location.hash);
