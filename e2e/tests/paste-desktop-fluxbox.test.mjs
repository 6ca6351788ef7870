// The transfer's roads under fluxbox (lib/paste-roads.mjs).
import { pasteRoads } from '../lib/paste-roads.mjs';

pasteRoads('fluxbox');
