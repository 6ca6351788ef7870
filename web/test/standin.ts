// The local stand-in of the service, started in-process for the tests that talk to it over
// loopback, with the main window signed in to it.
import { afterAll, beforeAll, beforeEach } from 'vitest';
import { defaultSettings, useAuthStore, useSettingsStore } from '../platform';
import { setupDesktop } from './helpers';

export interface Standin {
  url: string;
  state: { users: unknown[]; bodies: Array<{ path: string; body: unknown }> };
  close: () => Promise<void>;
}

// Loaded by address: the stand-in is plain JavaScript outside this project.
const standinModule = (file: string) => import(/* @vite-ignore */ new URL(`../../service-standin/${file}`, import.meta.url).href);

/**
 * For the enclosing suite: a stand-in started with `options` (its `startStandin` options), and
 * before each test a fresh main window whose settings point at it and whose session holds a
 * token it issued. Read `.current` inside the tests.
 */
export function withStandin(options: Record<string, unknown> = {}): { readonly current: Standin } {
  let standin: Standin | undefined;
  let token = '';
  beforeAll(async () => {
    const { startStandin } = (await standinModule('server.mjs')) as { startStandin: (o: unknown) => Promise<Standin> };
    const { issueToken } = (await standinModule('auth.mjs')) as { issueToken: (state: unknown, user: unknown) => string };
    standin = await startStandin(options);
    token = issueToken(standin.state, standin.state.users[0]);
  });
  afterAll(() => standin?.close());
  beforeEach(() => {
    setupDesktop(['main']);
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: standin!.url }, loaded: true });
    useAuthStore.getState().setAuth(token, { name: '検証 太郎' } as never);
  });
  return {
    get current() {
      if (!standin) throw new Error('the stand-in is not running yet');
      return standin;
    },
  };
}
