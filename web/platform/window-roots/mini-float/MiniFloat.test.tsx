import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setupDesktop } from '../../../test/helpers';
import type { FakeDesktop } from '../../testing';
import { MiniFloat } from './MiniFloat';

let desktop: FakeDesktop;
beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  document.body.removeAttribute('style');
  document.getElementById('root')?.removeAttribute('style');
});

function mount(saved: Record<string, unknown>) {
  desktop = setupDesktop(['mini-float', 'main'], { 'settings.json': saved });
  desktop.handle('close_mini_float', () => null);
  Object.assign(desktop.window('mini-float').state.position, { x: 1500, y: 800 });
  render(<MiniFloat />);
  return screen.getByTitle('クリックで復元 / 長押しでドラッグ');
}

async function press(el: HTMLElement, heldMs: number) {
  fireEvent.mouseDown(el);
  await act(async () => void (await vi.advanceTimersByTimeAsync(heldMs)));
  fireEvent.mouseUp(el);
  await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
}

describe('MiniFloat', () => {
  it.each([
    ['at the saved main position', { mainWindowX: 320, mainWindowY: 140 }, { savedX: 320, savedY: 140 }],
    ['with nothing saved', {}, { savedX: null, savedY: null }],
  ])('a short press restores the main window %s', async (_name, saved, args) => {
    const el = mount(saved);
    await press(el, 100);
    expect(desktop.callsTo('close_mini_float').map((c) => c.args)).toEqual([args]);
    expect(desktop.window('mini-float').state.dragStarts).toBe(0);
    expect(desktop.storeFile('settings.json')).toMatchObject({ miniFloatX: 1500, miniFloatY: 800 });
  });

  it('a press held past 180 ms drags, and its release only saves the new place', async () => {
    const el = mount({});
    fireEvent.mouseDown(el);
    await act(async () => void (await vi.advanceTimersByTimeAsync(179)));
    expect(desktop.window('mini-float').state.dragStarts).toBe(0);
    await act(async () => void (await vi.advanceTimersByTimeAsync(21)));
    expect(desktop.window('mini-float').state.dragStarts).toBe(1);
    Object.assign(desktop.window('mini-float').state.position, { x: 1200, y: 700 });
    fireEvent.mouseUp(el);
    await act(async () => void (await vi.advanceTimersByTimeAsync(50)));
    expect(desktop.callsTo('close_mini_float')).toEqual([]);
    expect(desktop.storeFile('settings.json')).toEqual({ miniFloatX: 1200, miniFloatY: 700 });
  });

  it('a drag whose release never reaches the page saves once the window is at rest', async () => {
    const el = mount({});
    fireEvent.mouseDown(el);
    await act(async () => void (await vi.advanceTimersByTimeAsync(200)));
    for (const x of [1400, 1300, 1200]) {
      Object.assign(desktop.window('mini-float').state.position, { x, y: 600 });
      await act(async () => void (await vi.advanceTimersByTimeAsync(250)));
    }
    expect(desktop.storeFile('settings.json')).toEqual({});
    await act(async () => void (await vi.advanceTimersByTimeAsync(600)));
    expect(desktop.storeFile('settings.json')).toEqual({ miniFloatX: 1200, miniFloatY: 600 });
    expect(desktop.callsTo('close_mini_float')).toEqual([]);
  });

  it('makes the page transparent so only the logo shows', () => {
    mount({});
    expect(document.body.style.background).toContain('transparent');
    expect(document.documentElement.style.overflow).toBe('hidden');
  });
});
