import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { defaultSettings, useAppStore, useSettingsStore, type Settings } from '../../../platform';
import type { FakeDesktop } from '../../../platform/testing';
import { StyleManualPicker } from './StyleManualPicker';

const manuals = [
  { id: 'sm-h', title: '病院標準', ownerLevel: 2 },
  { id: 'sm-p', title: '私の書き方', ownerLevel: 1 },
  { id: 'sm-0', title: '旧版', ownerLevel: 0 },
];

let desktop: FakeDesktop;

function mount(settings: Partial<Settings> = {}) {
  desktop = setupDesktop(['main', 'settings']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API, ...settings }, loaded: true });
  return render(<StyleManualPicker />);
}

/** The picker's own button, whatever its title. */
const button = () => document.querySelector<HTMLButtonElement>('button[aria-haspopup="menu"]')!;
const toggle = () => fireEvent.click(button());
const entries = () =>
  screen.getAllByRole('menuitemradio').map((e) => [e.textContent, e.getAttribute('aria-checked')]);

beforeEach(() => {
  useAppStore.setState({ selectedManualId: null });
});

describe('StyleManualPicker', () => {
  it('loads the list when first opened, labels each manual, and keeps it while shown', async () => {
    const f = fakeFetch(json(200, manuals));
    mount();
    expect(f.calls).toHaveLength(0);
    toggle();
    expect(screen.getByText('読み込み中...')).toBeInTheDocument();
    await waitFor(() =>
      expect(entries()).toEqual([
        ['なし（適用しない）', 'true'],
        ['病院標準病院', 'false'],
        ['私の書き方個人', 'false'],
        ['旧版個人', 'false'],
      ]),
    );
    expect(f.calls.map((c) => c.url)).toEqual([`${API}/api/style-manuals`]);
    toggle();
    toggle();
    expect(entries()).toHaveLength(4);
    expect(f.calls).toHaveLength(1);
  });

  it('choosing a manual selects it, shows its title and closes; "なし" clears it', async () => {
    fakeFetch(json(200, manuals));
    mount();
    toggle();
    fireEvent.click(await screen.findByRole('menuitemradio', { name: /私の書き方/ }));
    expect(useAppStore.getState().selectedManualId).toBe('sm-p');
    expect(screen.queryByRole('menu')).toBeNull();
    expect(button()).toHaveTextContent('私の書き方');
    expect(button()).toHaveClass('vq-manual-picker__button--active');
    toggle();
    expect(screen.getByRole('menuitemradio', { name: /私の書き方/ })).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(screen.getByRole('menuitemradio', { name: 'なし（適用しない）' }));
    expect(useAppStore.getState().selectedManualId).toBeNull();
    expect(button()).toHaveTextContent('マニュアル');
    expect(button()).not.toHaveClass('vq-manual-picker__button--active');
  });

  it.each([
    ['the listed default when none is chosen', { defaultStyleManualId: 'sm-h' }, null, 'sm-h'],
    ['no default set', { defaultStyleManualId: null }, null, null],
    ['a default the list does not hold', { defaultStyleManualId: 'sm-gone' }, null, null],
    ['the default never overrides a choice', { defaultStyleManualId: 'sm-h' }, 'sm-p', 'sm-p'],
  ])('selects %s', async (_name, settings, chosen, expected) => {
    fakeFetch(json(200, manuals));
    mount(settings);
    useAppStore.setState({ selectedManualId: chosen });
    toggle();
    await screen.findByRole('menu');
    expect(useAppStore.getState().selectedManualId).toBe(expected);
  });

  it('shows "マニュアル" while the title of the chosen manual is not known yet', () => {
    fakeFetch(json(200, manuals));
    mount();
    useAppStore.setState({ selectedManualId: 'sm-h' });
    expect(button()).toHaveTextContent('マニュアル');
  });

  it.each([
    ['a failed load', json(500, { detail: 'down' })],
    ['an empty list', json(200, [])],
  ])('after %s says none is registered, picks no default, and loads again on the next opening', async (_name, reply) => {
    const f = fakeFetch(reply, json(200, manuals));
    mount({ defaultStyleManualId: 'sm-h' });
    toggle();
    expect(await screen.findByText('マニュアルが登録されていません')).toBeInTheDocument();
    expect(useAppStore.getState().selectedManualId).toBeNull();
    toggle();
    toggle();
    await screen.findByRole('menu');
    expect(f.calls).toHaveLength(2);
    expect(useAppStore.getState().selectedManualId).toBe('sm-h');
  });

  it('an answer that arrives after the picker went away selects no default', async () => {
    let answer!: (r: Response) => void;
    fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    const { unmount } = mount({ defaultStyleManualId: 'sm-h' });
    toggle();
    unmount();
    answer(json(200, manuals));
    await new Promise((r) => setTimeout(r, 20));
    expect(useAppStore.getState().selectedManualId).toBeNull();
  });

  it('a press outside closes the menu, a press inside does not', async () => {
    fakeFetch(json(200, manuals));
    mount();
    toggle();
    await screen.findByRole('menu');
    fireEvent.mouseDown(screen.getByRole('switch'));
    expect(screen.getByRole('menu')).toBeInTheDocument();
    fireEvent.mouseDown(document.body);
    expect(screen.queryByRole('menu')).toBeNull();
  });

  it('"自動適用" shows the setting and saves its opposite for every window', async () => {
    fakeFetch(json(200, []));
    mount();
    toggle();
    const auto = screen.getByRole('switch', { name: '自動適用' });
    expect(auto).toHaveAttribute('aria-checked', 'true');
    fireEvent.click(auto);
    await waitFor(() => expect(desktop.storeFile('settings.json')).toMatchObject({ styleManualAutoApply: false }));
    expect(useSettingsStore.getState().settings.styleManualAutoApply).toBe(false);
    expect(auto).toHaveAttribute('aria-checked', 'false');
    await waitFor(() =>
      expect(desktop.deliveries.filter((d) => d.event === 'settings-updated').map((d) => d.to)).toContain('settings'),
    );
    fireEvent.click(auto);
    await waitFor(() => expect(desktop.storeFile('settings.json')).toMatchObject({ styleManualAutoApply: true }));
  });
});
