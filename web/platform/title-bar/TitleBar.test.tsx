import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { settled, setupDesktop } from '../../test/helpers';
import { useAppStore } from '../app-store/app-store';
import { useAuthStore } from '../auth/auth-store';
import { readInitData } from '../window-frame/init-data';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import type { FakeDesktop } from '../testing';
import { TitleBar, mainWindowPlaced } from './TitleBar';

let desktop: FakeDesktop;
function mount(saved: Record<string, unknown> = {}) {
  desktop = setupDesktop(['main', 'settings'], { 'settings.json': saved });
  desktop.handle('position_main_window', () => null);
  desktop.handle('open_mini_float', () => null);
  desktop.handle('open_settings_window', () => null);
  desktop.handle('set_always_on_top', () => null);
  useSettingsStore.setState({ settings: defaultSettings(), loaded: true });
  return render(<TitleBar />);
}

const argsOf = (cmd: string) => desktop.callsTo(cmd).map((c) => c.args);
// The title bar notes where the shell's placement came to rest before the doctor moves the window.
async function placed() {
  await vi.waitFor(() => expect(argsOf('position_main_window')).toHaveLength(1));
  await act(mainWindowPlaced);
}
// A placement still settling would note its resting place into the next test.
afterEach(mainWindowPlaced);
const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));

describe('TitleBar', () => {
  it.each([
    ['a saved pair', { mainWindowX: 300, mainWindowY: 120.5 }, { savedX: 300, savedY: 120.5 }],
    ['only X saved', { mainWindowX: 300 }, { savedX: null, savedY: null }],
    ['Y saved as null', { mainWindowX: 300, mainWindowY: null }, { savedX: null, savedY: null }],
    ['a coordinate that is no number', { mainWindowX: '300', mainWindowY: 1 }, { savedX: null, savedY: null }],
    ['nothing saved', {}, { savedX: null, savedY: null }],
  ])('puts the main window back on mount with %s', async (_name, saved, args) => {
    mount(saved);
    await vi.waitFor(() => expect(argsOf('position_main_window')).toEqual([args]));
  });

  it('draws every symbol-only button with a line icon and names it', () => {
    mount();
    for (const name of ['設定', '常前面: ON', 'トレイに収納', '閉じる（トレイに退避）']) {
      const b = screen.getByRole('button', { name });
      expect(b.textContent).toBe('');
      expect(b.querySelector('svg')).not.toBeNull();
    }
  });

  it('places the window once per page load, not on every mount', async () => {
    const { unmount } = mount({ mainWindowX: 1, mainWindowY: 2 });
    await vi.waitFor(() => expect(argsOf('position_main_window')).toHaveLength(1));
    unmount();
    render(<TitleBar />);
    await settled();
    expect(argsOf('position_main_window')).toHaveLength(1);
  });

  it('switches the work mode, and saves nothing for the mode already chosen', async () => {
    mount();
    click(/AI対話/);
    await settled();
    expect(desktop.callsTo('plugin:store|set')).toEqual([]);
    click(/直接入力/);
    expect(useSettingsStore.getState().settings.workMode).toBe('editor');
    await vi.waitFor(() => expect(desktop.storeFile('settings.json')).toMatchObject({ workMode: 'editor' }));
    expect(screen.getByRole('button', { name: /直接入力/ })).toHaveAttribute('aria-pressed', 'true');
  });

  it.each([
    ['before sign-in', null, null],
    ['signed in', 'tok-1', { id: 'u1', name: '山田 太郎', email: 'd@example.test' }],
  ])('opens the settings window with the session %s', async (_name, token, user) => {
    mount();
    if (token) useAuthStore.getState().setAuth(token, user as never);
    click('設定');
    await vi.waitFor(() => expect(argsOf('open_settings_window')).toHaveLength(1));
    const initData = argsOf('open_settings_window')[0]!.initData as string;
    expect(readInitData(`#settings?d=${initData}`)).toEqual({ token, user });
  });

  it('pins and unpins only when the window really changed', async () => {
    mount();
    click('常前面: ON');
    await vi.waitFor(() => expect(useAppStore.getState().alwaysOnTop).toBe(false));
    expect(argsOf('set_always_on_top')).toEqual([{ enabled: false }]);
    expect(screen.getByRole('button', { name: '常前面: OFF' })).toBeInTheDocument();

    desktop.handle('set_always_on_top', () => {
      throw 'main window not found';
    });
    click('常前面: OFF');
    await vi.waitFor(() => expect(argsOf('set_always_on_top')).toHaveLength(2));
    await settled();
    expect(useAppStore.getState().alwaysOnTop).toBe(false);
    expect(screen.getByRole('button', { name: '常前面: OFF' })).toBeInTheDocument();
  });

  it.each([
    ['at the shell default the first time', {}, { posX: null, posY: null }],
    ['where it was left', { miniFloatX: 1700, miniFloatY: 900 }, { posX: 1700, posY: 900 }],
  ])('folds into the mini float %s, saving the main position in logical pixels', async (_name, saved, args) => {
    mount(saved);
    await placed();
    Object.assign(desktop.window('main').state.position, { x: 600, y: 300 });
    vi.stubGlobal('devicePixelRatio', 1.5);
    click('トレイに収納');
    await vi.waitFor(() => expect(argsOf('open_mini_float')).toEqual([args]));
    expect(desktop.storeFile('settings.json')).toMatchObject({ mainWindowX: 400, mainWindowY: 200 });
  });

  it('hides the main window after saving where the doctor moved it', async () => {
    mount();
    await placed();
    Object.assign(desktop.window('main').state.position, { x: 50, y: 60 });
    click('閉じる（トレイに退避）');
    await vi.waitFor(() => expect(desktop.window('main').state.visible).toBe(false));
    expect(desktop.storeFile('settings.json')).toMatchObject({ mainWindowX: 50, mainWindowY: 60 });
    expect(desktop.window('settings').state.visible).toBe(true);
  });

  it('saves no position for a window that was never moved, across hides and folds', async () => {
    mount();
    await placed();
    click('閉じる（トレイに退避）');
    await vi.waitFor(() => expect(desktop.window('main').state.visible).toBe(false));
    desktop.window('main').state.visible = true;
    click('トレイに収納');
    await vi.waitFor(() => expect(argsOf('open_mini_float')).toHaveLength(1));
    expect(desktop.storeFile('settings.json') ?? {}).not.toHaveProperty('mainWindowX');

    Object.assign(desktop.window('main').state.position, { x: 70, y: 80 });
    click('閉じる（トレイに退避）');
    await vi.waitFor(() => expect(desktop.storeFile('settings.json')).toMatchObject({ mainWindowX: 70, mainWindowY: 80 }));
  });

  it('drags the window from the bar, not from its buttons', () => {
    mount();
    fireEvent.mouseDown(screen.getByText('Velquist'), { button: 0 });
    fireEvent.mouseDown(screen.getByRole('button', { name: '設定' }), { button: 0 });
    fireEvent.mouseDown(screen.getByText('Velquist'), { button: 2 });
    return vi.waitFor(() => expect(desktop.window('main').state.dragStarts).toBe(1));
  });
});
