import { act, render, screen } from '@testing-library/react';
import { Component, Suspense, type ComponentType, type ReactNode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop } from '../../test/helpers';
import { useAuthStore } from '../auth/auth-store';
import { lazyRoot } from '../window-frame/lazy-root';
import { MainApp, preloadWorkScreens } from './main-window/MainApp';
import { RouteRoot } from './WindowRouter';

// When the main window first asks for the work screens' code.
const authoring = vi.hoisted(() => ({ imported: false }));
vi.mock('../../authoring', async (original) => {
  authoring.imported = true;
  return original();
});

class Catch extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(e: unknown) {
    return { error: String(e) };
  }
  render() {
    return this.state.error ? <p>failed: {this.state.error}</p> : this.props.children;
  }
}

/** A loader that answers when the test says so, and counts its calls. */
function deferredLoader() {
  const settle: { ok: () => void; fail: () => void }[] = [];
  const at = (i: number) => settle[i]!;
  const load = vi.fn(
    () =>
      new Promise<() => ReactNode>((resolve, reject) =>
        settle.push({ ok: () => resolve(() => <p>the screen</p>), fail: () => reject(new Error('no chunk')) }),
      ),
  );
  return { load, at };
}

const tree = (Lazy: ComponentType) => (
  <Catch>
    <header>frame</header>
    <Suspense fallback={<p>loading</p>}>
      <Lazy />
    </Suspense>
  </Catch>
);

/** Renders in an awaited act: React retries a suspended render only there. */
async function mount(Lazy: ComponentType) {
  let view!: ReturnType<typeof render>;
  await act(async () => {
    view = render(tree(Lazy));
  });
  return view;
}

describe('a lazily loaded root', () => {
  it('shows the fallback inside the frame until its code is in, then renders at once on every later mount', async () => {
    const { load, at } = deferredLoader();
    const Lazy = lazyRoot(load);
    const first = await mount(Lazy);
    expect(screen.getByText('frame')).toBeInTheDocument();
    expect(screen.getByText('loading')).toBeInTheDocument();
    await act(async () => at(0).ok());
    expect(screen.getByText('the screen')).toBeInTheDocument();
    first.unmount();
    render(tree(Lazy));
    expect(screen.getByText('the screen')).toBeInTheDocument();
    expect(screen.queryByText('loading')).toBeNull();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('loads once for a preload and a render together', async () => {
    const { load, at } = deferredLoader();
    const Lazy = lazyRoot(load);
    const preloaded = Lazy.preload();
    await mount(Lazy);
    await act(async () => at(0).ok());
    await preloaded;
    expect(screen.getByText('the screen')).toBeInTheDocument();
    expect(load).toHaveBeenCalledTimes(1);
  });

  it('reports a failed load to the error boundary', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { load, at } = deferredLoader();
    const Lazy = lazyRoot(load);
    await mount(Lazy);
    await act(async () => at(0).fail());
    expect(screen.getByText('failed: Error: no chunk')).toBeInTheDocument();
  });
});

describe('window code split', () => {
  it('a routed window loads its root from its chunk and shows it alone', async () => {
    setupDesktop(['mini-float']);
    window.location.hash = '#mini-float';
    let view!: ReturnType<typeof render>;
    await act(async () => {
      view = render(<RouteRoot route="mini-float" />);
    });
    // The chunk is loaded (and transformed) now, which a loaded machine may take a while for.
    expect(await screen.findByTitle('クリックで復元 / 長押しでドラッグ', {}, { timeout: 15_000 })).toBeInTheDocument();
    expect(view.container.children).toHaveLength(1);
  });

  it('the work screens are loaded while the sign-in screen waits, so signing in shows the chat at once', async () => {
    setupDesktop(['main'], { 'settings.json': { apiBaseUrl: API, hasSeenWelcome: true } });
    fakeFetch(() => json(200, { enabled: false }));
    render(<MainApp />);
    // The form is in the first frame, before the work screens' code is asked for.
    expect(screen.getByRole('button', { name: 'ログイン' })).toBeInTheDocument();
    expect(authoring.imported).toBe(false);
    await vi.waitFor(() => expect(authoring.imported).toBe(true));
    await act(preloadWorkScreens); // the load under way
    act(() => useAuthStore.getState().setAuth('fresh.sign.in', { name: '新しい' } as never));
    expect(screen.getByRole('region', { name: 'チャット' })).toBeInTheDocument();
    expect(screen.queryByRole('status', { name: '読み込み中' })).toBeNull();
  });
});
