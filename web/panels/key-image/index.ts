// The key-image findings panel.
export { KeyImagePanel } from './KeyImagePanel';
