// Shared set-up of the template editor window's tests: the window on a fake desktop, a scripted service,
// and a few readers of what the doctor sees.
import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { expect } from 'vitest';
import { API, fakeFetch, json, setupDesktop, type FetchCall } from './helpers';
import { CLOSE_REQUEST_EVENT, encodeInitData } from '../platform';
import type { FakeDesktop } from '../platform/testing';
import { TemplateEditor } from '../panels';

export const SESSION = { token: 'editor.tok.en', user: { id: 'u1', name: '検証 太郎' } };

export type ServiceReply = (call: FetchCall) => Response | Error | Promise<Response | Error>;

/** A service answering by "METHOD /path"; unscripted calls answer 404. */
export function scriptedService(routes: Record<string, ServiceReply>) {
  return fakeFetch((call) => {
    const path = call.url.startsWith(API) ? call.url.slice(API.length) : call.url;
    const reply = routes[`${call.method} ${path}`];
    return reply ? reply(call) : json(404, { detail: `no route ${call.method} ${path}` });
  });
}

export const bodyOf = (call: FetchCall) => JSON.parse(String(call.body)) as Record<string, unknown>;

export interface OpenedEditor {
  desktop: FakeDesktop;
  user: ReturnType<typeof userEvent.setup>;
}

/** The editor window, started with a session and a settings file pointing at the service. */
export async function openEditor(
  options: { apiBaseUrl?: string; session?: { token: string; user: unknown } } = {},
): Promise<OpenedEditor> {
  const desktop = setupDesktop(['template-editor'], { 'settings.json': { apiBaseUrl: options.apiBaseUrl ?? API } });
  window.location.hash = `#template-editor?d=${encodeInitData(options.session ?? SESSION)}`;
  const user = userEvent.setup();
  render(<TemplateEditor />);
  await screen.findByRole('toolbar');
  // Loaded as the main window meets it: listening for its close requests. The listen may be
  // answered after the toolbar shows; a request emitted before then reached nobody (seen on a
  // loaded machine).
  await waitFor(() => expect(desktop.window('template-editor').listenerCount(CLOSE_REQUEST_EVENT)).toBe(1));
  return { desktop, user };
}

export const titleBar = () => screen.getByRole('heading', { level: 1 });
export const button = (name: string | RegExp) => screen.getByRole('button', { name });
export const sections = () => screen.queryAllByTestId('section-card');
export const sectionTitles = () => sections().map((s) => (within(s).getByRole('textbox', { name: 'セクション名' }) as HTMLInputElement).value);
export const itemRows = (section: HTMLElement) => within(section).queryAllByTestId('item-row');
export const itemLabels = (section: HTMLElement) =>
  itemRows(section).map((r) => r.querySelector('.vq-te-item__label')!.textContent);

/** The texts of the message dialogs shown so far. */
export const messages = (desktop: FakeDesktop) =>
  desktop
    .callsTo('plugin:dialog|message')
    .filter((c) => c.args.buttons !== 'YesNo')
    .map((c) => c.args.message);
export const questions = (desktop: FakeDesktop) =>
  desktop
    .callsTo('plugin:dialog|message')
    .filter((c) => c.args.buttons === 'YesNo')
    .map((c) => c.args.message);

/** Adds a section through the form, and in it one item of each given type label. */
export async function addSectionWithItems(user: OpenedEditor['user'], typeLabels: string[]) {
  await user.click(button('+ セクション追加'));
  const section = sections().at(-1)!;
  for (const typeLabel of typeLabels) {
    await user.click(within(section).getByRole('button', { name: '+ 項目を追加' }));
    await user.selectOptions(within(section).getByRole('combobox', { name: '項目のタイプ' }), typeLabel);
    await user.click(within(section).getByRole('button', { name: '追加' }));
  }
  return section;
}

/** A drag data carrier as the page's drag events hand it over. */
export function dataTransfer(initial: Record<string, string> = {}) {
  const data = new Map(Object.entries(initial));
  return {
    get types() {
      return [...data.keys()];
    },
    getData: (type: string) => data.get(type) ?? '',
    setData: (type: string, value: string) => void data.set(type, value),
    dropEffect: 'none',
    effectAllowed: 'all',
  };
}

export const expectMarker = (on: boolean) =>
  on ? expect(titleBar()).toHaveTextContent('●未保存') : expect(titleBar()).not.toHaveTextContent('●未保存');
