// Window roots other than the main window: each takes what its start-up says it takes.
import { render, screen } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../test/helpers';
import { useAuthStore } from '../auth/auth-store';
import { useSettingsStore } from '../settings/settings-store';
import { encodeInitData } from '../window-frame/init-data';
import { preloadWindowRoot, RouteRoot, type WindowRoute } from './WindowRouter';

// What a window does once its chunk is in; that the chunk loads is checked with one window below.
beforeAll(() =>
  Promise.all(
    (['candidate-panel', 'boilerplate-panel', 'template-gen-panel', 'negative-findings-panel', 'tnm-ref-panel',
      'search-qa-panel', 'review-panel', 'aggregation-view', 'template-editor', 'hints-panel', 'key-image-panel',
      'mini-float'] as WindowRoute[]).map(preloadWindowRoot),
  ),
);

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };

function open(route: WindowRoute, init: unknown, settings: Record<string, unknown> = { theme: 'dark', accentColor: '#0B1B3A' }) {
  const desktop = setupDesktop([route], { 'settings.json': settings });
  window.location.hash = init === undefined ? `#${route}` : `#${route}?d=${encodeInitData(init as never)}`;
  render(<RouteRoot route={route} />);
  return desktop;
}

const root = () => document.documentElement;

describe('window start-up', () => {
  it.each<[WindowRoute, string]>([
    ['template-gen-panel', 'テンプレート生成'],
    ['negative-findings-panel', '陰性所見追加'],
    ['tnm-ref-panel', 'TNM参考'],
    ['review-panel', '校正・レビュー'],
  ])('%s takes the session, loads the settings and applies the theme before it shows', async (route, name) => {
    open(route, { ...SESSION, patient: null });
    expect(screen.queryByRole('heading')).toBeNull();
    expect(await screen.findByRole('heading', { name })).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBe(SESSION.token);
    expect(useSettingsStore.getState().loaded).toBe(true);
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(root().style.getPropertyValue('--vq-bg-nav')).toBe('#15336d');
  });

  it('the boilerplate panel takes the session before its first call and shows its library', async () => {
    const f = fakeFetch(json(200, []));
    open('boilerplate-panel', SESSION, { theme: 'dark', apiBaseUrl: API });
    expect(await screen.findByRole('heading', { name: '定型文' })).toBeInTheDocument();
    expect(root().getAttribute('data-theme')).toBe('dark');
    await vi.waitFor(() => expect(f.calls.map((c) => c.url)).toContain(`${API}/api/boilerplate/folders`));
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
  });

  it('the candidate panel takes the session and the purpose, and shows its own screen once ready', async () => {
    open('candidate-panel', { ...SESSION, patient: null, examPurpose: '頭痛精査' });
    expect(await screen.findByRole('heading', { name: '候補文章' })).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: '検査目的 / 臨床情報' })).toHaveValue('頭痛精査');
    expect(useAuthStore.getState().token).toBe(SESSION.token);
    expect(root().getAttribute('data-theme')).toBe('dark');
  });

  it('the AI-search panel takes the session and the settings, then loads its models before it shows', async () => {
    const f = fakeFetch(json(200, [{ provider: 'openai', model: 'm', display_name: 'M', is_default: true }]));
    open('search-qa-panel', SESSION, { theme: 'dark', apiBaseUrl: API });
    expect(await screen.findByRole('heading', { name: 'AI検索 — 病名・所見Q&A' })).toBeInTheDocument();
    expect(screen.getByRole('region', { name: 'M' })).toBeInTheDocument();
    expect(root().getAttribute('data-theme')).toBe('dark');
    expect(f.calls.map((c) => c.url)).toEqual([`${API}/api/search-qa/models`]);
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
  });

  it('the aggregation view takes the session, loads the settings and applies the theme before it shows', async () => {
    open('aggregation-view', SESSION);
    expect(screen.getByText('読み込み中...')).toBeInTheDocument();
    expect(await screen.findByText('CSVファイルをアップロードしてください。')).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBe(SESSION.token);
    expect(useSettingsStore.getState().loaded).toBe(true);
    expect(root().getAttribute('data-theme')).toBe('dark');
  });

  it.each([
    ['no init data', undefined],
    ['a token without a user', { token: 't' }],
    ['a user without a token', { user: SESSION.user }],
  ])('with %s a panel starts without a session and still applies the theme', async (_name, init) => {
    open('tnm-ref-panel', init);
    expect(await screen.findByRole('heading', { name: 'TNM参考' })).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBeNull();
    expect(root().getAttribute('data-theme')).toBe('dark');
  });

  it('continues with the defaults when the settings cannot be read', async () => {
    const desktop = setupDesktop(['tnm-ref-panel']);
    desktop.handle('plugin:store|load', () => {
      throw 'unreadable';
    });
    render(<RouteRoot route="tnm-ref-panel" />);
    expect(await screen.findByRole('heading', { name: 'TNM参考' })).toBeInTheDocument();
    expect(root().getAttribute('data-theme')).toBe('light');
  });

  it('the template editor takes the session and the service address of the settings, and stays light', async () => {
    open('template-editor', SESSION, { theme: 'dark', accentColor: '#0B1B3A', apiBaseUrl: 'https://api.elsewhere.test' });
    expect(await screen.findByRole('heading', { name: /^テンプレートエディタ/ })).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBe(SESSION.token);
    expect(useSettingsStore.getState().settings.apiBaseUrl).toBe('https://api.elsewhere.test');
    expect(root().getAttribute('data-theme')).toBe('light');
    expect(root().style.getPropertyValue('--vq-bg-nav')).toBe('');
  });

  it('the hints panel takes no session, loads no settings and applies no theme', async () => {
    const desktop = open('hints-panel', { summary: '要約', ...SESSION });
    expect(await screen.findByRole('heading', { name: '過去レポート分析' })).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBeNull();
    expect(root().hasAttribute('data-theme')).toBe(false);
    expect(desktop.callsTo('plugin:store|load')).toEqual([]);
  });

  it('the key-image panel shows before its settings have loaded, then applies them', async () => {
    const desktop = setupDesktop(['key-image-panel']);
    // The panel asks for its model list once the settings are in.
    fakeFetch(json(200, []));
    let release: () => void = () => {};
    const gate = new Promise<void>((r) => (release = r));
    desktop.handle('plugin:store|get', async (args) => {
      await gate;
      return args.key === 'theme' ? 'gray' : null;
    });
    window.location.hash = `#key-image-panel?d=${encodeInitData(SESSION as never)}`;
    render(<RouteRoot route="key-image-panel" />);
    expect(await screen.findByRole('heading', { name: 'キー画像から所見を生成' })).toBeInTheDocument();
    expect(useSettingsStore.getState().loaded).toBe(false);
    release();
    await vi.waitFor(() => expect(root().getAttribute('data-theme')).toBe('gray'));
  });

  it('the mini float reads no init data, session or settings', () => {
    const desktop = open('mini-float', SESSION);
    expect(screen.getByTitle('クリックで復元 / 長押しでドラッグ')).toBeInTheDocument();
    expect(useAuthStore.getState().token).toBeNull();
    expect(desktop.calls.filter((c) => c.cmd.startsWith('plugin:store'))).toEqual([]);
  });
});
