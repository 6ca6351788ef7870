// The transfer's roads under xfwm4 (lib/paste-roads.mjs).
import { pasteRoads } from '../lib/paste-roads.mjs';

pasteRoads('xfwm4');
