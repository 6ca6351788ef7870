// The transfer's roads under icewm (lib/paste-roads.mjs).
import { pasteRoads } from '../lib/paste-roads.mjs';

pasteRoads('icewm');
