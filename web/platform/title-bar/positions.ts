// Where the doctor left the main window and the mini float: four keys of settings.json beside
// the settings record, in logical pixels. Every failure reads as "nothing saved".
import { loadStore, outerPosition } from '../shell';
import { SETTINGS_FILE } from '../settings/settings-store';
import { registerReset } from '../stores/define-store';

export interface SavedPosition {
  x: number;
  y: number;
}

export const MAIN_POSITION_KEYS = ['mainWindowX', 'mainWindowY'] as const;
export const MINI_FLOAT_POSITION_KEYS = ['miniFloatX', 'miniFloatY'] as const;

// A hand-edited file may hold anything; only a finite number counts as a coordinate, since the
// shell refuses any other value and the window would then not be placed at all.
const coordinate = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

/** The pair saved under the two keys, or null when either is missing. */
export async function readSavedPosition(xKey: string, yKey: string): Promise<SavedPosition | null> {
  try {
    const store = await loadStore(SETTINGS_FILE);
    const [x, y] = await Promise.all([store.get<unknown>(xKey), store.get<unknown>(yKey)]);
    return coordinate(x) && coordinate(y) ? { x, y } : null;
  } catch {
    return null;
  }
}

async function saveOwnPosition(xKey: string, yKey: string): Promise<void> {
  try {
    const { x, y } = await outerPosition();
    const ratio = window.devicePixelRatio || 1;
    const store = await loadStore(SETTINGS_FILE);
    await store.set(xKey, x / ratio);
    await store.set(yKey, y / ratio);
    await store.save();
  } catch {
    // A position that cannot be saved only means the default corner next time.
  }
}

// Where the main window stood once the shell had placed it, or when it was last saved. A hide
// saves only a place the doctor moved it to: a window never moved keeps the shell's corner.
let mainRestingAt: string | null = null;
registerReset(() => {
  mainRestingAt = null;
});

const SETTLE_POLL_MS = 100;
const SETTLE_READS = 10;
const here = ({ x, y }: { x: number; y: number }) => `${x},${y}`;

/** After the shell placed the main window: notes where it comes to rest (a move takes a moment). */
export async function noteMainWindowPlaced(): Promise<void> {
  let last: string | null = null;
  for (let i = 0; i < SETTLE_READS; i++) {
    let now: string;
    try {
      now = here(await outerPosition());
    } catch {
      return;
    }
    if (now === last) break;
    last = now;
    await new Promise((r) => setTimeout(r, SETTLE_POLL_MS));
  }
  mainRestingAt = last;
}

export async function saveMainWindowPosition(): Promise<void> {
  let now: string;
  try {
    now = here(await outerPosition());
  } catch {
    return;
  }
  if (now === mainRestingAt) return;
  await saveOwnPosition(...MAIN_POSITION_KEYS);
  mainRestingAt = now;
}
export const saveMiniFloatPosition = () => saveOwnPosition(...MINI_FLOAT_POSITION_KEYS);

/** The coordinates a window command takes: the pair, or both null for the shell's default. */
export const positionArgs = (saved: SavedPosition | null, xName: string, yName: string) => ({
  [xName]: saved ? saved.x : null,
  [yName]: saved ? saved.y : null,
});
