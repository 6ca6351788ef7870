// The AI search panel.
export { SearchQaPanel } from './SearchQaPanel';
