import type { ComponentType } from 'react';
import { AggregationView } from '../../aggregation';
import { ReviewPanel } from '../../authoring';
import {
  BoilerplatePanel,
  CandidatePanel,
  HintsPanel,
  KeyImagePanel,
  NegativeFindingsPanel,
  SearchQaPanel,
  TemplateEditor,
  TemplateGenPanel,
  TnmRefPanel,
} from '../../panels';
import { ScreenshotOverlay } from '../screenshot';
import { MiniFloat } from '../mini-float/MiniFloat';
import { SettingsWindow } from '../settings-window/SettingsWindow';
import { ErrorBoundary } from './ErrorBoundary';
import { MainApp } from './MainApp';
import { PAGE_ROUTE, type RouteName } from './routes';

const ROOTS: Record<Exclude<RouteName, 'main'>, ComponentType> = {
  'screenshot-overlay': ScreenshotOverlay,
  'mini-float': MiniFloat,
  'candidate-panel': CandidatePanel,
  'boilerplate-panel': BoilerplatePanel,
  'hints-panel': HintsPanel,
  'key-image-panel': KeyImagePanel,
  'template-editor': TemplateEditor,
  'template-gen-panel': TemplateGenPanel,
  'negative-findings-panel': NegativeFindingsPanel,
  'tnm-ref-panel': TnmRefPanel,
  'search-qa-panel': SearchQaPanel,
  'review-panel': ReviewPanel,
  'aggregation-view': AggregationView,
  settings: SettingsWindow,
};

/** The root for `route`; only the main window sits inside the error boundary. */
export function RouteRoot({ route }: { route: RouteName }) {
  if (route === 'main') {
    return (
      <ErrorBoundary>
        <MainApp />
      </ErrorBoundary>
    );
  }
  const Root = ROOTS[route];
  return <Root />;
}

/** The page's root: the screen of this window's route, chosen once at load. */
export function WindowRouter() {
  return <RouteRoot route={PAGE_ROUTE} />;
}
