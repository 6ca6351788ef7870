import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeDesktop, setShellImplementation, type FakeDesktop } from '../../testing';
import { ScreenshotOverlay } from './ScreenshotOverlay';

/** A 2D context that writes down what was drawn, with the style in force at the time. */
function recordingCanvas() {
  const ops: string[] = [];
  const ctx = {
    fillStyle: '',
    strokeStyle: '',
    lineWidth: 1,
    font: '',
    clearRect: (...a: number[]) => ops.push(`clear ${a.join(',')}`),
    fillRect(...a: number[]) {
      ops.push(`fill ${this.fillStyle} ${a.join(',')}`);
    },
    strokeRect(...a: number[]) {
      ops.push(`stroke ${this.strokeStyle}/${this.lineWidth} ${a.join(',')}`);
    },
    fillText(text: string, x: number, y: number) {
      ops.push(`text ${this.fillStyle} ${this.font} ${text} ${x},${y}`);
    },
    drawImage: (img: { width: number; height: number }, ...a: number[]) => ops.push(`image ${img.width}x${img.height} ${a.join(',')}`),
    putImageData: (img: ImageData, ...a: number[]) =>
      ops.push(`put ${img.width}x${img.height} ${[...img.data.subarray(0, 4)].join('.')} ${a.join(',')}`),
  };
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(
    () => ctx as unknown as CanvasRenderingContext2D,
  );
  return ops;
}

let desktop: FakeDesktop;
let ops: string[];

beforeEach(() => {
  desktop = createFakeDesktop({ windows: ['screenshot-overlay', 'main'] });
  desktop.window('screenshot-overlay').state.position = { x: -1920, y: 0 };
  setShellImplementation(desktop.window('screenshot-overlay'));
  ops = recordingCanvas();
  vi.stubGlobal('devicePixelRatio', 1.5);
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const canvas = () => document.querySelector('canvas')!;

function drag(from: [number, number], to: [number, number]) {
  fireEvent.mouseDown(canvas(), { clientX: from[0], clientY: from[1] });
  fireEvent.mouseMove(window, { clientX: to[0], clientY: to[1] });
  fireEvent.mouseUp(window, { clientX: to[0], clientY: to[1] });
}

/** What reached the main window, as "event payload". */
const mainHeard = () =>
  desktop.deliveries.filter((d) => d.to === 'main').map((d) => `${d.event} ${JSON.stringify(d.payload)}`);

const commands = () =>
  desktop.calls.map((c) => c.cmd).filter((c) => !c.startsWith('plugin:') && c !== 'get_screenshot_backdrop');

/** An image that "loads" as soon as it is given its address, at the size of a 1.5 × screen. */
/** jsdom has no ImageData: the pixels and their size, as the page hands them to the canvas. */
class PlainImageData {
  constructor(
    readonly data: Uint8ClampedArray,
    readonly width: number,
    readonly height: number,
  ) {}
}

/** The shell's picture of the screen in physical pixels, the first one coloured. */
function picture(width: number, height: number) {
  const bytes = new Uint8Array(width * height * 4);
  bytes.set([10, 20, 30, 255]);
  return { width, height, bytes };
}

describe('ScreenshotOverlay', () => {
  it('dims the whole window once mounted and shows the hint', () => {
    render(<ScreenshotOverlay />);
    expect([canvas().width, canvas().height]).toEqual([window.innerWidth, window.innerHeight]);
    expect(ops).toEqual([
      `clear 0,0,${window.innerWidth},${window.innerHeight}`,
      `fill rgba(0, 0, 0, 0.45) 0,0,${window.innerWidth},${window.innerHeight}`,
    ]);
    // Exact text: an ordinary space and an ideographic one between the two phrases.
    expect(document.querySelector('.vq-shot__hint')!.textContent).toBe('ドラッグして領域を選択 \u3000Esc でキャンセル');
    expect(document.documentElement).toHaveClass('vq-screenshot-overlay');
  });

  it('captures the dragged rectangle in physical pixels with the window origin', async () => {
    desktop.handle('capture_region', () => 'iVBORw0KGgo=');
    render(<ScreenshotOverlay />);
    drag([100, 101], [300, 201]);
    await waitFor(() => expect(desktop.callsTo('capture_region')).toHaveLength(1));
    expect(desktop.callsTo('capture_region')[0]!.args).toEqual({
      x: 150,
      y: 152,
      width: 300,
      height: 150,
      overlayOriginX: -1920,
      overlayOriginY: 0,
    });
    // The shell closes the overlay and delivers the image; the overlay says nothing more.
    expect(mainHeard()).toEqual([]);
    expect(commands()).toEqual(['capture_region']);
  });

  it('without a compositor it stands on the shell\'s picture: dimmed, and undimmed in the selection', async () => {
    vi.stubGlobal('ImageData', PlainImageData);
    const [w, h] = [window.innerWidth, window.innerHeight];
    const [pw, ph] = [w * 1.5, h * 1.5];
    desktop.handle('get_screenshot_backdrop', () => picture(pw, ph));
    render(<ScreenshotOverlay />);
    await waitFor(() => expect(ops.filter((o) => o.startsWith('image'))).toHaveLength(1));
    // The pixels go on a canvas as they came, and that canvas under the dimming.
    expect(ops.slice(-4)).toEqual([
      `put ${pw}x${ph} 10.20.30.255 0,0`,
      `clear 0,0,${w},${h}`,
      `image ${pw}x${ph} 0,0,${w},${h}`,
      `fill rgba(0, 0, 0, 0.45) 0,0,${w},${h}`,
    ]);

    ops.length = 0;
    fireEvent.mouseDown(canvas(), { clientX: 100, clientY: 101 });
    fireEvent.mouseMove(window, { clientX: 300, clientY: 201 });
    expect(ops.slice(2, 4)).toEqual([
      `fill rgba(0, 0, 0, 0.45) 0,0,${w},${h}`,
      `image ${pw}x${ph} 150,151.5,300,150,100,101,200,100`,
    ]);
  });

  it.each([
    ['once the picture is drawn', () => picture(40, 30), ['put 40x30 10.20.30.255 0,0']],
    ['where a compositor shows the screen through it (no picture)', () => null, []],
    ['when the picture cannot be had', () => Promise.reject('no picture'), []],
  ])('the hidden window is shown by its page %s', async (_name, answer, drawnFirst) => {
    vi.stubGlobal('ImageData', PlainImageData);
    let give!: () => void;
    const asked = new Promise<void>((resolve) => (give = resolve));
    desktop.window('screenshot-overlay').state.visible = false;
    desktop.handle('get_screenshot_backdrop', () => asked.then(answer));
    render(<ScreenshotOverlay />);
    await act(async () => {});
    // Not before: its first frame would be the bare window.
    expect(desktop.callsTo('plugin:window|show')).toEqual([]);
    give();
    await waitFor(() => expect(desktop.window('screenshot-overlay').state.visible).toBe(true));
    expect(desktop.callsTo('plugin:window|show').map((c) => c.args)).toEqual([{ label: 'screenshot-overlay' }]);
    expect(ops.filter((o) => o.startsWith('put'))).toEqual(drawnFirst);
  });

  it('a picture whose pixels do not fill its size is not drawn: the overlay stays as the window system shows it', async () => {
    vi.stubGlobal('ImageData', PlainImageData);
    const short = picture(40, 30);
    desktop.handle('get_screenshot_backdrop', () => ({ ...short, bytes: short.bytes.subarray(4) }));
    render(<ScreenshotOverlay />);
    await waitFor(() => expect(desktop.callsTo('get_screenshot_backdrop')).toHaveLength(1));
    await act(async () => {});
    expect(ops.filter((o) => o.startsWith('image') || o.startsWith('put'))).toEqual([]);
  });

  it('paints the selection undimmed with its border, and the size label only when it fits', () => {
    render(<ScreenshotOverlay />);
    ops.length = 0;
    fireEvent.mouseDown(canvas(), { clientX: 300, clientY: 201 });
    expect(ops).toEqual([]); // nothing at the press
    expect(screen.queryByText(/ドラッグして領域を選択/)).not.toBeInTheDocument();

    fireEvent.mouseMove(window, { clientX: 100, clientY: 101 });
    expect(ops.slice(2)).toEqual([
      'clear 100,101,200,100',
      'stroke #132C4E/2 100,101,200,100',
      'fill #132C4E 100,81,90,18',
      'text #ffffff 11px sans-serif 200 × 100 104,95',
    ]);

    ops.length = 0;
    fireEvent.mouseMove(window, { clientX: 260, clientY: 101 }); // 40 wide: no label
    expect(ops.slice(2)).toEqual(['clear 260,101,40,100', 'stroke #132C4E/2 260,101,40,100']);
  });

  it.each([
    ['Esc before any press', () => fireEvent.keyDown(document.querySelector('input')!, { key: 'Escape' })],
    ['Esc in the middle of a drag', () => {
      fireEvent.mouseDown(canvas(), { clientX: 10, clientY: 10 });
      fireEvent.mouseMove(window, { clientX: 90, clientY: 90 });
      fireEvent.keyDown(window, { key: 'Escape' });
    }],
    ['a rectangle 9 pixels wide', () => drag([100, 100], [109, 200])],
    ['a rectangle 9 pixels high', () => drag([100, 100], [300, 91])],
  ])('%s cancels: screenshot-cancelled, then the overlay is closed', async (_name, act_) => {
    render(<ScreenshotOverlay />);
    act_();
    await waitFor(() => expect(commands()).toEqual(['close_screenshot_overlay']));
    expect(mainHeard()).toEqual(['screenshot-cancelled ""']);
    const order = desktop.calls.map((c) => c.cmd).filter((c) => c === 'plugin:event|emit' || c === 'close_screenshot_overlay');
    expect(order).toEqual(['plugin:event|emit', 'close_screenshot_overlay']);
  });

  it('captures a rectangle of exactly 10 by 10', async () => {
    desktop.handle('capture_region', () => 'AAAA');
    render(<ScreenshotOverlay />);
    drag([20, 20], [30, 30]);
    await waitFor(() => expect(commands()).toEqual(['capture_region']));
    expect(desktop.callsTo('capture_region')[0]!.args).toMatchObject({ width: 15, height: 15 });
  });

  it('a failed capture sends screenshot-error, then screenshot-cancelled, then closes', async () => {
    desktop.handle('capture_region', () => {
      throw '対象モニターが見つかりません';
    });
    render(<ScreenshotOverlay />);
    drag([100, 100], [200, 200]);
    await waitFor(() => expect(commands()).toEqual(['capture_region', 'close_screenshot_overlay']));
    expect(mainHeard()).toEqual(['screenshot-error "対象モニターが見つかりません"', 'screenshot-cancelled ""']);
    expect(console.error).toHaveBeenCalledWith('キャプチャ失敗:', '対象モニターが見つかりません');
  });

  it('closes the overlay even when the events cannot be sent', async () => {
    desktop.deny('plugin:event|emit');
    desktop.handle('capture_region', () => {
      throw 'スクリーンショット取得失敗: BadMatch';
    });
    render(<ScreenshotOverlay />);
    drag([100, 100], [200, 200]);
    await waitFor(() => expect(commands()).toEqual(['capture_region', 'close_screenshot_overlay']));
  });

  it('a release without a press on the canvas does nothing', async () => {
    render(<ScreenshotOverlay />);
    fireEvent.mouseMove(window, { clientX: 10, clientY: 10 });
    fireEvent.mouseUp(window, { clientX: 300, clientY: 300 });
    await act(async () => {});
    expect(commands()).toEqual([]);
  });

  it('ignores Esc while a capture is under way, so no cancel follows a delivered image', async () => {
    let finish: (v: string) => void = () => {};
    desktop.handle('capture_region', () => new Promise<string>((resolve) => (finish = resolve)));
    render(<ScreenshotOverlay />);
    drag([100, 100], [200, 200]);
    await waitFor(() => expect(commands()).toEqual(['capture_region']));
    fireEvent.keyDown(window, { key: 'Escape' });
    finish('AAAA');
    await act(async () => {});
    expect(commands()).toEqual(['capture_region']);
    expect(mainHeard()).toEqual([]);
  });
});
