import { act, render, waitFor } from '@testing-library/react';
import { hydrateRoot } from 'react-dom/client';
import { renderToString } from 'react-dom/server';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { fakeFetch, json, setupDesktop, type FetchCall } from '../../../test/helpers';
import { defaultSettings, SETTINGS_KEYS } from '../../settings/settings-store';
import { MainApp } from './MainApp';
import SOURCE from '../../../index.html?raw';
import { renderFirstScreen, withFirstScreen } from '../../../scripts/first-screen-page.mjs';
import { mainWindowApp } from './app';

// index.html draws the main window's first screen before the bundle runs: the title bar, and the
// sign-in form when its script, reading what the shell hands the page at document start, finds
// that the first screen will be that form. React's first render must put the very same markup
// there (or the title bar jumps when it takes over), and it takes a drawn form over in place.
// The page tested is the page the build writes (vite.config.ts, with the same functions).

let PAGE = '';
beforeAll(async () => {
  PAGE = withFirstScreen(SOURCE, await renderFirstScreen());
}, 120_000);

const page = () => new DOMParser().parseFromString(PAGE, 'text/html');
/** The page's #root as the page is parsed (the other windows load window.html). */
const staticRoot = () => page().getElementById('root')!;
/** An element as drawn: its tags, attributes (in any order, as React's server and client write them) and texts. */
function drawnOf(node: Node): string {
  if (node.nodeType === Node.TEXT_NODE) return node.textContent ?? '';
  if (!(node instanceof Element)) return ''; // the server's marks of a suspense boundary draw nothing
  const attributes = [...node.attributes].map((a) => ` ${a.name}="${a.value}"`).sort().join('');
  return `<${node.localName}${attributes}>${[...node.childNodes].map(drawnOf).join('')}</${node.localName}>`;
}
const firstScreenScript = () => [...page().head.querySelectorAll('script:not([type])')].map((s) => s.textContent).join('\n');

type Files = Record<string, Record<string, unknown>>;

/** The fake desktop with these files, its main window's record handed to the page as the shell does. */
let takeRecord: (() => void) | undefined;
function start(files: Files) {
  const desktop = setupDesktop(['main'], files);
  takeRecord = desktop.window('main').handRecordToPage();
  return desktop;
}

/** Runs the page's own script: whether it leaves the form drawn. */
function decide(): boolean {
  new Function(firstScreenScript())();
  return document.documentElement.getAttribute('data-first-screen') === 'sign-in';
}

const online = (value: boolean) => vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(value);

afterEach(() => {
  window.__VQ_STATIC_SIGN_IN__?.release();
  delete window.__VQ_STATIC_SIGN_IN__;
  takeRecord?.();
  takeRecord = undefined;
  document.documentElement.removeAttribute('data-first-screen');
  document.documentElement.removeAttribute('data-theme');
  document.documentElement.removeAttribute('style');
});

const token = (desktop: ReturnType<typeof setupDesktop>) =>
  desktop.seedStoreFile('auth.json', { token: desktop.sealed('auth.json', 'token', 'stored.tok.en') });

describe('the first screen the page draws', () => {
  it.each<[string, Files, boolean, boolean?]>([
    ['a first start', {}, true],
    ['settings of their own, none that draws otherwise', { 'settings.json': { apiBaseUrl: 'https://api.test', hasSeenWelcome: true, hotkey: 'F9' } }, true],
    ['the drawn values stored as such', { 'settings.json': { theme: 'light', workMode: 'chat', autoLogin: true } }, true],
    ['the e-mail of the last sign-in kept', { 'auth.json': { email: 'doctor@example.test' } }, true],
    ['a stored session to restore', {}, false, true],
    ['a stored session with automatic sign-in off', { 'settings.json': { autoLogin: false } }, false, true],
    ['automatic sign-in off (the box drawn unchecked)', { 'settings.json': { autoLogin: false } }, false],
    ['the dark theme', { 'settings.json': { theme: 'dark' } }, false],
    ['the gray theme', { 'settings.json': { theme: 'gray' } }, false],
    ['another accent', { 'settings.json': { accentColor: '#7A1F3D' } }, false],
    ['the editor work mode', { 'settings.json': { workMode: 'editor' } }, false],
    ['not always on top', { 'settings.json': { alwaysOnTopDefault: false } }, false],
    ['a drawn setting of the wrong type', { 'settings.json': { theme: 3 } }, false],
  ])('%s: drawn %s', (_name, files, drawn, withToken) => {
    const desktop = setupDesktop(['main'], files);
    if (withToken) token(desktop);
    takeRecord = desktop.window('main').handRecordToPage();
    expect(decide()).toBe(drawn);
    expect(window.__VQ_STATIC_SIGN_IN__ !== undefined).toBe(drawn);
  });

  it.each<[string, () => void]>([
    ['nothing handed over (a window the shell hands no stores)', () => (takeRecord = setupDesktop(['panel']).window('panel').handRecordToPage())],
    ['offline', () => (start({}), online(false))],
  ])('%s: not drawn', (_name, arrange) => {
    arrange();
    expect(decide()).toBe(false);
  });

  it('keeps the form undrawn unless the script says otherwise', () => {
    const style = page().getElementById('vq-first-screen')!.textContent!;
    expect(style).toContain('html:not([data-first-screen="sign-in"]) #root .vq-login{display:none}');
  });
});

describe('the static first frame', () => {
  /** React's first render with what the shell handed, and the theme it applies. */
  function firstRender(files: Files) {
    start(files);
    const { container, unmount } = render(<MainApp />);
    const out = {
      markup: container.innerHTML,
      theme: document.documentElement.getAttribute('data-theme'),
      style: document.documentElement.getAttribute('style'),
    };
    unmount();
    return out;
  }

  // React takes a drawn form over only from its own markup (the server render's, with the
  // marks of its suspense boundary), rendered by the build in a first start's page of its own:
  // the same as here, on the fake desktop's first start.
  it('is the server render of a first start, the sign-in form in it', () => {
    start({});
    // Without the image preload hints the server puts first: the page has its own head.
    const markup = renderToString(mainWindowApp()).replace(/^(<link [^>]*\/>)+/, '');
    expect(markup).toContain('vq-login');
    const parsed = document.createElement('template');
    parsed.innerHTML = markup;
    expect(staticRoot().innerHTML).toBe(parsed.innerHTML);
  });

  it('draws what the first render of a first start draws', () => {
    const rendered = document.createElement('div');
    rendered.innerHTML = firstRender({}).markup;
    expect(drawnOf(staticRoot().firstElementChild!)).toBe(drawnOf(rendered.firstElementChild!));
  });

  it('is, without its form, the title bar React draws whatever the first screen', () => {
    token(setupDesktop(['main']));
    const { container } = render(<MainApp />);
    const drawn = staticRoot().firstElementChild!;
    drawn.querySelector('.vq-app__content')!.replaceChildren();
    const first = container.firstElementChild!.cloneNode(true) as HTMLElement;
    first.querySelector('.vq-app__content')!.replaceChildren();
    expect(drawnOf(drawn)).toBe(drawnOf(first));
  });

  // Every setting changed on its own: a start the page draws the form for must render exactly
  // that form, in the theme it was drawn in.
  const changed = (value: unknown): unknown =>
    typeof value === 'boolean' ? !value : typeof value === 'string' ? `${value}-x` : Array.isArray(value) ? ['x'] : value === null ? 'x' : { x: 'y' };
  it.each(SETTINGS_KEYS.map((key) => [key, changed(defaultSettings()[key])] as const))(
    'drawn with %s changed only where React renders it the same',
    (key, value) => {
      const base = firstRender({});
      const files = { 'settings.json': { [key]: value } };
      start(files);
      if (!decide()) return;
      const first = firstRender(files);
      expect(first).toEqual(base);
    },
  );
});

describe('the drawn form taken over', () => {
  /** The page as drawn for a first start (its script run), fields typed into before React. */
  function drawnPage() {
    start({ 'settings.json': { apiBaseUrl: 'https://api.test' } });
    expect(decide()).toBe(true);
    const container = document.createElement('div');
    container.innerHTML = staticRoot().innerHTML;
    document.body.append(container);
    const email = container.querySelector<HTMLInputElement>('input[type="email"]')!;
    const password = container.querySelector<HTMLInputElement>('input[type="password"]')!;
    const box = container.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
    email.value = 'doctor@example.test';
    box.checked = false;
    password.focus();
    password.value = 'velquist';
    password.setSelectionRange(3, 3);
    return { container, email, password, box, form: email.form! };
  }

  async function hydrate(container: HTMLElement) {
    const errors: unknown[] = [];
    let root: ReturnType<typeof hydrateRoot> | undefined;
    await act(async () => {
      root = hydrateRoot(container, <MainApp />, { onRecoverableError: (e) => errors.push(e) });
    });
    return { errors, unmount: () => act(() => root!.unmount()) };
  }

  const logins = (calls: FetchCall[]) => calls.filter((c) => c.url.endsWith('/api/auth/login'));
  /** Until the two-step code's view is shown: the service asked for the code. */
  const codeAsked = (container: HTMLElement) =>
    waitFor(() => expect(container.querySelector('h1')?.textContent).toBe('二段階認証'));
  const service = () =>
    fakeFetch((c) => (c.url.endsWith('/api/auth/login') ? json(200, { requires_2fa: true, session_token: 'st-1' }) : json(404, {})));

  it('keeps the nodes, what was typed, the focus and the caret, and signs in with it once', async () => {
    const f = service();
    const drawn = drawnPage();
    const { errors, unmount } = await hydrate(drawn.container);
    expect(errors).toEqual([]);
    const email = drawn.container.querySelector<HTMLInputElement>('input[type="email"]');
    expect(email).toBe(drawn.email);
    expect([drawn.email.value, drawn.password.value, drawn.box.checked]).toEqual(['doctor@example.test', 'velquist', false]);
    expect(document.activeElement).toBe(drawn.password);
    expect([drawn.password.selectionStart, drawn.password.selectionEnd]).toEqual([3, 3]);
    // Nothing was submitted before React: the doctor's Enter is React's to handle.
    expect(logins(f.calls)).toEqual([]);
    await act(async () => drawn.form.requestSubmit());
    // The code's view is a chunk of its own: its first load may take more than one turn.
    await codeAsked(drawn.container);
    expect(logins(f.calls).map((c) => JSON.parse(String(c.body)))).toEqual([
      expect.objectContaining({ email: 'doctor@example.test', password: 'velquist' }),
    ]);
    await unmount();
    drawn.container.remove();
  });

  it('makes a submit made before React once React is there, with what was typed', async () => {
    const f = service();
    const drawn = drawnPage();
    // Twice, as an impatient doctor may: the page held both.
    drawn.form.requestSubmit();
    drawn.form.requestSubmit();
    expect(logins(f.calls)).toEqual([]);
    const { errors, unmount } = await hydrate(drawn.container);
    await codeAsked(drawn.container);
    expect(errors).toEqual([]);
    expect(logins(f.calls)).toHaveLength(1);
    expect(JSON.parse(String(logins(f.calls)[0]!.body))).toMatchObject({ email: 'doctor@example.test', password: 'velquist' });
    await unmount();
    drawn.container.remove();
  });
});
