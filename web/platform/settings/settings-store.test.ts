// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import {
  DEFAULT_BUTTON_MAP,
  PRODUCTION_API_BASE_URL,
  STAGING_API_BASE_URL,
  defaultSettings,
  useSettingsStore,
} from './settings-store';

const load = () => useSettingsStore.getState().load();
const settings = () => useSettingsStore.getState().settings;

describe('settings load', () => {
  it.each([
    ['a missing file gives every default', undefined, {}],
    ['a null theme loads as "light"', { theme: null }, { theme: 'light' }],
    ['a stored value replaces its default', { theme: 'dark', autoLogin: false }, { theme: 'dark', autoLogin: false }],
    ['a wrongly typed boolean keeps its default', { autoLogin: 'no' }, { autoLogin: true }],
    ['a wrongly typed text keeps its default', { accentColor: 42, hotkey: ['F1'] }, { accentColor: '#0B1B3A', hotkey: 'Ctrl+Shift+R' }],
    ['a list with a non-text keeps the default list', { keyImageSelectedModels: ['a', 1] }, { keyImageSelectedModels: [] }],
    ['a text-or-null key takes a text', { defaultStyleManualId: 'sm-1' }, { defaultStyleManualId: 'sm-1' }],
    ['a button map replaces the default whole', { speechMikeButtonMap: { record: 'voice_toggle' } }, { speechMikeButtonMap: { record: 'voice_toggle' } }],
    ['a button map that is a list keeps the default map', { speechMikeButtonMap: ['x'] }, { speechMikeButtonMap: DEFAULT_BUTTON_MAP }],
    ['the staging address loads as production', { apiBaseUrl: STAGING_API_BASE_URL }, { apiBaseUrl: PRODUCTION_API_BASE_URL }],
    ['another server stays', { apiBaseUrl: 'http://127.0.0.1:8787' }, { apiBaseUrl: 'http://127.0.0.1:8787' }],
    ['keys outside the record are not loaded', { mainWindowX: 10, unknown: 1 }, {}],
    ['a theme outside its list takes its default', { theme: 'purple' }, { theme: 'light' }],
    ['a choice in another letter case takes its default', { theme: 'Dark', workMode: 'EDITOR' }, { theme: 'light', workMode: 'chat' }],
    ['a work mode outside its list takes its default', { workMode: 'both' }, { workMode: 'chat' }],
    ['a review panel mode outside its list takes its default', { reviewPanelMode: '' }, { reviewPanelMode: 'inline' }],
    ['each listed choice stays', { theme: 'gray', workMode: 'editor', reviewPanelMode: 'window' }, { theme: 'gray', workMode: 'editor', reviewPanelMode: 'window' }],
  ])('%s', async (_name, file, expected) => {
    setupDesktop(['main'], file ? { 'settings.json': file } : {});
    await load();
    expect(useSettingsStore.getState().loaded).toBe(true);
    expect(settings()).toEqual({ ...defaultSettings(), ...expected });
  });

  it('keeps the current settings and still marks them loaded when the store fails', async () => {
    const desktop = setupDesktop();
    desktop.handle('plugin:store|load', () => {
      throw 'disk gone';
    });
    useSettingsStore.setState({ settings: { ...defaultSettings(), theme: 'gray' } });
    await load();
    expect(useSettingsStore.getState()).toMatchObject({ loaded: true, settings: { theme: 'gray' } });
  });
});

describe('settings save', () => {
  it('writes only the given keys, keeps the position keys and sends one settings-updated', async () => {
    const desktop = setupDesktop(['main', 'settings'], {
      'settings.json': { apiBaseUrl: STAGING_API_BASE_URL, mainWindowX: 12.5, mainWindowY: 40 },
    });
    await load();
    await useSettingsStore.getState().save({ theme: 'dark' });

    expect(settings().theme).toBe('dark');
    // The staging value stays in the file until apiBaseUrl itself is saved.
    expect(desktop.storeFile('settings.json')).toEqual({
      apiBaseUrl: STAGING_API_BASE_URL,
      mainWindowX: 12.5,
      mainWindowY: 40,
      theme: 'dark',
    });
    const events = desktop.deliveries.filter((d) => d.event === 'settings-updated');
    expect(events.map((d) => [d.to, d.payload])).toEqual([
      ['main', null],
      ['settings', null],
    ]);
  });

  it('keeps a change in memory without an event when the file cannot be written', async () => {
    const desktop = setupDesktop();
    desktop.handle('plugin:store|save', () => {
      throw 'read-only';
    });
    await useSettingsStore.getState().save({ workMode: 'editor' });
    expect(settings().workMode).toBe('editor');
    expect(desktop.deliveries.filter((d) => d.event === 'settings-updated')).toEqual([]);
  });

  it('reset clears the file, position keys included, without an event', async () => {
    const desktop = setupDesktop(['main'], { 'settings.json': { theme: 'dark', miniFloatX: 1, miniFloatY: 2 } });
    await load();
    await useSettingsStore.getState().reset();
    expect(settings()).toEqual(defaultSettings());
    expect(desktop.storeFile('settings.json')).toEqual({});
    expect(desktop.deliveries).toEqual([]);
  });
});
