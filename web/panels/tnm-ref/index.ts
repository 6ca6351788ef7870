export { TnmRefPanel } from './TnmRefPanel';
