// The transfer's roads without a window manager (lib/paste-roads.mjs).
import { pasteRoads } from '../lib/paste-roads.mjs';

pasteRoads(null);
