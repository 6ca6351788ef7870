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

/** The first test that holds, in table order; anything else is the main window. */
export function pickRoute(hash: string): RouteName {
  for (const name of EXACT) if (hash === `#${name}`) return name;
  for (const name of PREFIX) if (hash.startsWith(`#${name}`)) return name;
  return 'main';
}

/** This page's route, fixed when the script is first evaluated. */
export const PAGE_ROUTE: RouteName = pickRoute(typeof window === 'undefined' ? '' : window.location.hash);
