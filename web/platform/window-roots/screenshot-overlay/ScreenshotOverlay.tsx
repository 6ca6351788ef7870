// The overlay window's screen: dims every monitor, lets the doctor drag a rectangle and asks
// the shell to capture it in physical pixels. Esc or a slip of the mouse closes it again.
import { useEffect, useLayoutEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from 'react';
import { errorText } from '../../doctor-text/doctor-text';
import { emit, invoke, outerPosition, show } from '../../shell';
import { captureRequest, isTooSmall, pixelRatio, selectionRect, sizeLabel, type Point, type Rect } from '../../screenshot/geometry';
import { SCREENSHOT_CANCELLED_EVENT, SCREENSHOT_ERROR_EVENT } from '../../screenshot/events';
import './overlay.css';
import { isImeKey } from '../../keys/ime';

const DIM = 'rgba(0, 0, 0, 0.45)';
const NAVY = '#132C4E';
const HINT = 'ドラッグして領域を選択 \u3000Esc でキャンセル';

/**
 * The dimmed screen and the selection. Where no compositor shows the screen through the window,
 * `backdrop` is the shell's picture of it (physical pixels): drawn dimmed, and undimmed in the
 * selection, so the doctor sees what the capture will hold.
 */
function paint(canvas: HTMLCanvasElement, selection: Rect | null, backdrop: HTMLCanvasElement | null) {
  const ctx = canvas.getContext('2d');
  if (!ctx) return;
  ctx.clearRect(0, 0, canvas.width, canvas.height);
  if (backdrop) ctx.drawImage(backdrop, 0, 0, canvas.width, canvas.height);
  ctx.fillStyle = DIM;
  ctx.fillRect(0, 0, canvas.width, canvas.height);
  if (!selection) return;
  const { left, top, width, height } = selection;
  if (backdrop) {
    const sx = backdrop.width / canvas.width;
    const sy = backdrop.height / canvas.height;
    ctx.drawImage(backdrop, left * sx, top * sy, width * sx, height * sy, left, top, width, height);
  } else {
    ctx.clearRect(left, top, width, height);
  }
  ctx.strokeStyle = NAVY;
  ctx.lineWidth = 2;
  ctx.strokeRect(left, top, width, height);
  const label = sizeLabel(selection);
  if (label === null) return;
  // Above the rectangle; at the top edge it is cut off, which the doctor can live with.
  ctx.fillStyle = NAVY;
  ctx.fillRect(left, top - 20, 90, 18);
  ctx.fillStyle = '#ffffff';
  ctx.font = '11px sans-serif';
  ctx.fillText(label, left + 4, top - 6);
}

export function ScreenshotOverlay() {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const inputRef = useRef<HTMLInputElement>(null);
  const dragStart = useRef<Point | null>(null);
  // Set once a capture or a cancel is under way: the window is about to go, and a second
  // request (an Esc during the capture) would announce a cancel after a delivered image.
  const finishing = useRef(false);
  const [dragging, setDragging] = useState(false);
  const backdrop = useRef<HTMLCanvasElement | null>(null);
  const shown = useRef<Rect | null>(null);
  const repaint = (selection: Rect | null) => {
    shown.current = selection;
    if (canvasRef.current) paint(canvasRef.current, selection, backdrop.current);
  };

  useLayoutEffect(() => {
    // The window is transparent; the page must be too, or it hides the screens.
    const root = document.documentElement;
    root.classList.add('vq-screenshot-overlay');
    const canvas = canvasRef.current;
    if (canvas) {
      // Sized once: the overlay window never changes size while it lives.
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
      paint(canvas, null, null);
    }
    inputRef.current?.focus();
    return () => root.classList.remove('vq-screenshot-overlay');
  }, []);

  useEffect(() => {
    let live = true;
    // The shell builds the window hidden: shown once the screen is drawn on it, so that its first
    // frame is the doctor's screen, dimmed (the shell shows it itself if this never comes).
    const drawn = () => {
      if (live) show().catch(() => {});
    };
    invoke('get_screenshot_backdrop').then(
      (picture) => {
        if (!live || !picture) return;
        // The pixels as the shell holds them, put on a canvas of their own at once: nothing to
        // decode.
        const { width, height, bytes } = picture;
        if (!width || !height || bytes.length !== width * height * 4) return;
        const held = document.createElement('canvas');
        held.width = width;
        held.height = height;
        const ctx = held.getContext('2d');
        if (!ctx) return;
        ctx.putImageData(new ImageData(new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length), width, height), 0, 0);
        backdrop.current = held;
        repaint(shown.current);
      },
      () => {
        // Without the picture the overlay is drawn as the window system shows it.
      },
    )
      // A picture that cannot be drawn leaves the overlay as the window system shows it: shown all the same.
      .catch(() => {})
      .then(drawn);
    return () => {
      live = false;
    };
    // Once per overlay: the picture was taken as it opened.
  }, []);

  useEffect(() => {
    async function cancel() {
      finishing.current = true;
      await emit(SCREENSHOT_CANCELLED_EVENT, '').catch(() => {});
      await invoke('close_screenshot_overlay').catch(() => {
        // Still open: let the doctor try Esc again.
        finishing.current = false;
      });
    }

    async function capture(rect: Rect) {
      finishing.current = true;
      try {
        const origin = await outerPosition();
        await invoke('capture_region', captureRequest(rect, pixelRatio(window.devicePixelRatio), origin));
        // The shell has closed the overlay and delivered the image.
      } catch (e) {
        console.error('キャプチャ失敗:', e);
        await emit(SCREENSHOT_ERROR_EVENT, errorText(e)).catch(() => {});
        await cancel();
      }
    }

    const pointOf = (e: MouseEvent): Point => ({ x: e.clientX, y: e.clientY });

    const onMove = (e: MouseEvent) => {
      const start = dragStart.current;
      if (!start || finishing.current) return;
      repaint(selectionRect(start, pointOf(e)));
    };

    const onUp = (e: MouseEvent) => {
      const start = dragStart.current;
      if (!start || finishing.current) return;
      dragStart.current = null;
      setDragging(false);
      const rect = selectionRect(start, pointOf(e));
      if (isTooSmall(rect)) void cancel();
      else void capture(rect);
    };

    const onKey = (e: KeyboardEvent) => {
      // Watched on the whole page: a press on the canvas may have taken the focus away from
      // the hidden input.
      if (e.key !== 'Escape' || isImeKey(e) || finishing.current) return;
      e.preventDefault();
      dragStart.current = null;
      void cancel();
    };

    window.addEventListener('mousemove', onMove);
    window.addEventListener('mouseup', onUp);
    window.addEventListener('keydown', onKey);
    return () => {
      window.removeEventListener('mousemove', onMove);
      window.removeEventListener('mouseup', onUp);
      window.removeEventListener('keydown', onKey);
    };
  }, []);

  const onMouseDown = (e: ReactMouseEvent<HTMLCanvasElement>) => {
    if (finishing.current) return;
    // Keeps the keyboard focus on the hidden input, so Esc goes on working.
    e.preventDefault();
    dragStart.current = { x: e.clientX, y: e.clientY };
    setDragging(true);
  };

  return (
    <div className="vq-shot" data-testid="screenshot-overlay">
      <canvas
        ref={canvasRef}
        className="vq-shot__canvas"
        onMouseDown={onMouseDown}
        // A drag with the right button must not end in the page's context menu.
        onContextMenu={(e) => e.preventDefault()}
      />
      <input ref={inputRef} className="vq-shot__keys" readOnly aria-label="Esc でキャンセル" />
      {!dragging && <div className="vq-shot__hint">{HINT}</div>}
    </div>
  );
}
