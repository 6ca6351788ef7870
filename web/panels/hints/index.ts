// The past-report hints panel.
export { HintsPanel } from './HintsPanel';
