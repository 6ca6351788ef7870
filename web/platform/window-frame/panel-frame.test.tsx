// The frame every panel window shares: start-up into the panel, the header, the text exchange
// with the main window, and closing.
import { act, render, renderHook, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { useAuthStore } from '../auth/auth-store';
import { setShellImplementation } from '../testing';
import { STARTUP } from './bootstrap';
import { encodeInitData, hintsInitData, openHintsPanel, readHintsInitData, type PanelInitData } from './init-data';
import {
  appendPanelText,
  closePanelWindow,
  emitPanelText,
  removePanelText,
  usePanelTextEvents,
  type PanelTextHandlers,
} from './panel-text';
import { PanelHeader, PanelWindow } from './PanelFrame';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };

function Shows({ data }: { data: PanelInitData | null }) {
  return <p>{data === null ? 'no record' : `purpose: ${String(data.examPurpose ?? '')}`}</p>;
}

function openPanel(hash: string, settings: Record<string, unknown> = { theme: 'dark' }) {
  const desktop = setupDesktop(['candidate-panel', 'main'], { 'settings.json': settings });
  window.location.hash = hash;
  render(<PanelWindow startup={STARTUP.full}>{(data) => <Shows data={data} />}</PanelWindow>);
  return desktop;
}

describe('PanelWindow', () => {
  it('shows only the ring until the session, the settings and the theme are in place', async () => {
    openPanel(`#candidate-panel?d=${encodeInitData({ ...SESSION, examPurpose: '胸部精査' })}`);
    expect(screen.getByRole('status', { name: '読み込み中' })).toBeInTheDocument();
    expect(screen.queryByText(/purpose/)).toBeNull();

    expect(await screen.findByText('purpose: 胸部精査')).toBeInTheDocument();
    expect(screen.queryByRole('status')).toBeNull();
    expect(useAuthStore.getState()).toMatchObject(SESSION);
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it.each([
    ['no record', '#candidate-panel'],
    ['broken percent-encoding', '#candidate-panel?d=%E0%A4%A'],
    ['invalid JSON', `#candidate-panel?d=${encodeURIComponent('{"token":')}`],
  ])('with %s starts without a session or inputs, silently', async (_name, hash) => {
    const log = vi.spyOn(console, 'error');
    const warn = vi.spyOn(console, 'warn');
    openPanel(hash);
    expect(await screen.findByText('no record')).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBeNull();
    expect(log).not.toHaveBeenCalled();
    expect(warn).not.toHaveBeenCalled();
  });

  it('resolves a theme "system" by the colour-scheme preference in the key-image panel', async () => {
    vi.stubGlobal('matchMedia', (q: string) => ({ matches: q === '(prefers-color-scheme: dark)' }));
    setupDesktop(['key-image-panel'], { 'settings.json': { theme: 'system' } });
    render(<PanelWindow startup={STARTUP.keyImage}>{() => <p>ready</p>}</PanelWindow>);
    expect(await screen.findByText('ready')).toBeInTheDocument();
    await vi.waitFor(() => expect(document.documentElement.getAttribute('data-theme')).toBe('dark'));
  });
});

describe('PanelHeader', () => {
  it('closes its own window by close_side_panel, and the bar drags the window', async () => {
    const desktop = setupDesktop(['candidate-panel', 'main']);
    const closed: unknown[] = [];
    desktop.handle('close_side_panel', (args, { label }) => {
      closed.push({ from: label, ...args });
      return null;
    });
    render(<PanelHeader icon="icon" title="候補文章" />);
    const user = userEvent.setup();

    await user.pointer({ keys: '[MouseLeft]', target: screen.getByRole('heading', { name: '候補文章' }) });
    expect(desktop.window('candidate-panel').state.dragStarts).toBe(1);

    await user.click(screen.getByRole('button', { name: '閉じる' }));
    await vi.waitFor(() => expect(closed).toEqual([{ from: 'candidate-panel', label: 'candidate-panel' }]));
    // Pressing the cross is no drag.
    expect(desktop.window('candidate-panel').state.dragStarts).toBe(1);
  });

  it('hands the close to the panel when it has its own', async () => {
    const desktop = setupDesktop(['candidate-panel']);
    const onClose = vi.fn();
    render(<PanelHeader title="候補文章" onClose={onClose} />);
    await userEvent.click(screen.getByRole('button', { name: '閉じる' }));
    expect(onClose).toHaveBeenCalledOnce();
    expect(desktop.callsTo('close_side_panel')).toEqual([]);
  });
});

describe('closePanelWindow', () => {
  it('ignores a refused close', async () => {
    const desktop = setupDesktop(['tnm-ref-panel']);
    desktop.handle('close_side_panel', () => {
      throw 'no such window';
    });
    await expect(closePanelWindow('tnm-ref-panel')).resolves.toBeUndefined();
    expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'tnm-ref-panel' }]);
  });
});

describe('panel text exchange', () => {
  function mainWindowListens(desktop: ReturnType<typeof setupDesktop>) {
    const handlers: PanelTextHandlers = { onInsert: vi.fn(), onReplace: vi.fn(), onRemove: vi.fn() };
    setShellImplementation(desktop.window('main'));
    renderHook(() => usePanelTextEvents(handlers));
    return handlers;
  }

  it('carries each text from a panel to the main window, in the order sent', async () => {
    const desktop = setupDesktop(['main', 'candidate-panel', 'key-image-panel']);
    const main = mainWindowListens(desktop);
    await vi.waitFor(() => expect(desktop.window('main').listenerCount()).toBe(3));

    setShellImplementation(desktop.window('candidate-panel'));
    await act(async () => {
      void emitPanelText('panel-insert-text', '肝臓に異常なし。');
      void emitPanelText('panel-remove-text', '肝臓に異常なし。');
      setShellImplementation(desktop.window('key-image-panel'));
      await emitPanelText('panel-replace-text', '右肺に結節。');
    });

    expect(main.onInsert).toHaveBeenCalledWith('肝臓に異常なし。');
    expect(main.onRemove).toHaveBeenCalledWith('肝臓に異常なし。');
    expect(main.onReplace).toHaveBeenCalledWith('右肺に結節。');
    const sent = desktop.deliveries.filter((d) => d.to === 'main' && d.event.startsWith('panel-'));
    expect(sent.map((d) => [d.from, d.event, d.payload])).toEqual([
      ['candidate-panel', 'panel-insert-text', { text: '肝臓に異常なし。' }],
      ['candidate-panel', 'panel-remove-text', { text: '肝臓に異常なし。' }],
      ['key-image-panel', 'panel-replace-text', { text: '右肺に結節。' }],
    ]);
  });

  it('drops a payload without a text', async () => {
    const desktop = setupDesktop(['main']);
    const main = mainWindowListens(desktop);
    await vi.waitFor(() => expect(desktop.window('main').listenerCount()).toBe(3));
    await act(async () => {
      for (const payload of [null, {}, { text: 3 }, 'bare']) await desktop.window('main').shell.emit('panel-insert-text', payload);
    });
    expect(main.onInsert).not.toHaveBeenCalled();
  });

  it('never fails the sender', async () => {
    const desktop = setupDesktop(['candidate-panel']);
    desktop.deny('plugin:event|emit');
    await expect(emitPanelText('panel-insert-text', 'x')).resolves.toBeUndefined();
  });

  it.each([
    ['', 'B', 'B'],
    [' \n ', 'B', 'B'],
    ['A', 'B', 'A\nB'],
    ['A\n', 'B', 'A\n\nB'],
  ])('inserting into %j gives %j → %j', (current, text, expected) => {
    expect(appendPanelText(current, text)).toBe(expected);
  });

  it.each([
    ['A\nB\nC', 'B', 'A\nC'],
    ['B\nC', 'B', 'C'],
    ['A\nB', 'B', 'A'],
    ['B', 'B', ''],
    ['AB\nB', 'B', 'AB'], // the first occurrence counts, even inside a line
    ['A\nB(edited)\nC', 'B edited', 'A\nB(edited)\nC'],
  ])('taking %j back from %j gives %j', (current, text, expected) => {
    expect(removePanelText(current, text)).toBe(expected);
  });
});

describe('hints panel record', () => {
  it('leaves out a structured form of 20,000 characters of JSON or more, and carries no session', async () => {
    const base = { summary: 's', readingPoints: 'r', fullText: 'f', patientName: 'p', pastReportCount: 2 };
    const small = { note: 'x'.repeat(100) };
    const big = { note: 'x'.repeat(20_000 - 11) }; // {"note":"…"} is exactly 20,000 characters
    expect(JSON.stringify(big)).toHaveLength(20_000);
    expect(hintsInitData({ ...base, structuredData: small })).toEqual({ ...base, structuredData: small });
    expect(hintsInitData({ ...base, structuredData: big })).toEqual(base);

    const desktop = setupDesktop(['main']);
    useAuthStore.getState().setAuth(SESSION.token, SESSION.user as never);
    await openHintsPanel({ ...base, structuredData: small });
    const [call] = desktop.callsTo('open_hints_panel');
    const hash = `#hints-panel?d=${String(call!.args.initData)}`;
    expect(readHintsInitData(hash)).toEqual({ ...base, structuredData: small });
    expect(hash).not.toContain('token');
  });

  it('reads a partial record with its defaults', () => {
    const hash = `#hints-panel?d=${encodeInitData({ hints: '旧形式の全文', pastReportCount: '3', structuredData: [1] })}`;
    expect(readHintsInitData(hash)).toEqual({
      summary: '',
      readingPoints: '',
      fullText: '旧形式の全文',
      patientName: '',
      pastReportCount: 0,
      structuredData: null,
    });
    expect(readHintsInitData('#hints-panel').fullText).toBe('');
  });
});
