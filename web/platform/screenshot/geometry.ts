// Rectangle arithmetic of the overlay, kept apart from the canvas so it can be checked alone.

export interface Point {
  x: number;
  y: number;
}

export interface Rect {
  left: number;
  top: number;
  width: number;
  height: number;
}

/** The arguments of `capture_region`: physical pixels, relative to the overlay's origin. */
export type CaptureRequest = {
  x: number;
  y: number;
  width: number;
  height: number;
  overlayOriginX: number;
  overlayOriginY: number;
};

/** Below this many CSS pixels in either direction a drag is taken as a slip, not a selection. */
export const MIN_SELECTION_PX = 10;

/** The same rectangle whichever corner the drag started from. */
export function selectionRect(start: Point, end: Point): Rect {
  return {
    left: Math.min(start.x, end.x),
    top: Math.min(start.y, end.y),
    width: Math.abs(end.x - start.x),
    height: Math.abs(end.y - start.y),
  };
}

export const isTooSmall = (r: Rect) => r.width < MIN_SELECTION_PX || r.height < MIN_SELECTION_PX;

// Halves go up, as Math.round does; it also keeps -0 out of the JSON.
const whole = (v: number) => Math.round(v) + 0;

/** The page's ratio, or 1 when it reports none (or nonsense). */
export function pixelRatio(reported: number | undefined): number {
  return typeof reported === 'number' && Number.isFinite(reported) && reported > 0 ? reported : 1;
}

/** CSS pixels of the overlay page to the physical rectangle the shell captures. */
export function captureRequest(rect: Rect, ratio: number, origin: Point): CaptureRequest {
  return {
    x: whole(rect.left * ratio),
    y: whole(rect.top * ratio),
    width: whole(rect.width * ratio),
    height: whole(rect.height * ratio),
    overlayOriginX: origin.x,
    overlayOriginY: origin.y,
  };
}

/** The size label ("W × H") when the rectangle is big enough to carry one, else null. */
export function sizeLabel(r: Rect): string | null {
  if (!(r.width > 40 && r.height > 20)) return null;
  return `${Math.round(r.width)} × ${Math.round(r.height)}`;
}
