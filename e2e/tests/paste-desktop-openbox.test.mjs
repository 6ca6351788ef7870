// The transfer's roads under openbox (lib/paste-roads.mjs).
import { pasteRoads } from '../lib/paste-roads.mjs';

pasteRoads('openbox');
