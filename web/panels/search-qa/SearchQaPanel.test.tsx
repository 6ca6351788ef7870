// The AI search panel over a fake fetch and the shell fake: the model list, a streamed answer
// with citations and images, failures, stopping, and when a question is (not) sent.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { encodeInitData } from '../../platform';
import { API, fakeFetch, json, setupDesktop, streamedBody, type FetchReply } from '../../test/helpers';
import { SearchQaPanel } from './SearchQaPanel';

const SESSION = { token: 'panel.tok.en', user: { id: 'u1', name: '検証 太郎' } };
const MODELS = [
  { provider: 'google', model: 'gemini-x', display_name: 'Gemini X', is_default: false },
  { provider: 'openai', model: 'gpt-x', display_name: 'GPT X', is_default: true },
];

const sse = (name: string, data: unknown) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;
const who = { provider: 'someone', model: 'else' };

const ANSWER = [
  sse('chunk', { ...who, text: '多発性硬化症では\n' }),
  sse('chunk', { ...who, text: 'T2高信号が見られます。' }),
  sse('citation', { ...who, url: 'https://www.radiology.example/ms', title: '', snippet: 's', position: 1 }),
  sse('citation', { ...who, url: 'https://www.radiology.example/ms', title: '重複', snippet: 's', position: 2 }),
  sse('citation', { ...who, url: 'https://pubs.example.org/a', title: 'MS imaging review' }),
  'event: citation\ndata: {broken\n\n',
  sse('ping', {}),
  sse('image', { ...who, url: 'https://img.example/1.png', thumbnail_url: 'https://img.example/1-t.png', source_url: 'https://src.example/1', alt: '矢状断' }),
  sse('image', { ...who, url: 'https://img.example/2.png' }),
  sse('metadata', { ...who, token_count: 10, citation_count: 2, image_count: 2, processing_time_ms: 1234 }),
  sse('done', who),
];

function openPanel(...replies: FetchReply[]) {
  const desktop = setupDesktop(['search-qa-panel', 'main'], { 'settings.json': { apiBaseUrl: API } });
  const opened: string[] = [];
  desktop.handle('open_url', (args) => {
    opened.push(String(args.url));
    return null;
  });
  const f = fakeFetch(...replies);
  window.location.hash = `#search-qa-panel?d=${encodeInitData(SESSION as never)}`;
  render(<SearchQaPanel />);
  return { desktop, f, opened, user: userEvent.setup() };
}

const box = () => screen.getByRole('textbox', { name: '質問' });
const send = () => screen.getByRole('button', { name: '送信' });
const streamCalls = (f: ReturnType<typeof fakeFetch>) => f.calls.filter((c) => c.url.endsWith('/api/search-qa/stream'));

async function ask(user: ReturnType<typeof userEvent.setup>, q: string) {
  await user.type(box(), q);
  await user.click(send());
}

describe('model list', () => {
  it('selects the default model, focuses the question box and sends the token', async () => {
    const { f } = openPanel(json(200, MODELS));
    const column = await screen.findByRole('region', { name: 'GPT X' });
    expect(within(column).getByText('GPT')).toBeInTheDocument();
    expect(screen.queryByRole('region', { name: 'Gemini X' })).toBeNull();
    expect(within(column).getByText('質問を入力して送信すると、ここに回答が表示されます。')).toBeInTheDocument();
    expect(screen.getByText(/個人情報（患者氏名・ID 等）は入力しないでください。/)).toBeInTheDocument();
    await waitFor(() => expect(box()).toHaveFocus());
    expect(f.calls[0]).toMatchObject({ url: `${API}/api/search-qa/models`, method: 'GET' });
    expect(f.calls[0]!.headers.authorization).toBe(`Bearer ${SESSION.token}`);
    expect(send()).toBeDisabled();
  });

  it('without a default takes the first model', async () => {
    openPanel(json(200, MODELS.map((m) => ({ ...m, is_default: false }))));
    expect(await screen.findByRole('region', { name: 'Gemini X' })).toBeInTheDocument();
  });

  it.each<[string, FetchReply, string | null, string]>([
    ['an empty list', json(200, []), null, 'モデルを準備中...'],
    ['a refusal', json(503, { detail: 'down' }), 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。', 'モデルを利用できません。管理者にお問い合わせください。'],
    ['an answer that is no list', json(200, { models: MODELS }), 'モデル一覧の取得に失敗しました', 'モデルを利用できません。管理者にお問い合わせください。'],
    ['a network failure', new TypeError('Load failed'), 'サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。', 'モデルを利用できません。管理者にお問い合わせください。'],
  ])('after %s shows no column and no input', async (_name, reply, band, body) => {
    openPanel(reply);
    expect(await screen.findByText(body)).toBeInTheDocument();
    if (band) expect(screen.getByRole('alert')).toHaveTextContent(band);
    else expect(screen.queryByRole('alert')).toBeNull();
    expect(box()).toBeDisabled();
    expect(send()).toBeDisabled();
  });
});

describe('an answer', () => {
  it('streams text, citations and images into the column and opens them in the browser', async () => {
    const { f, opened, user } = openPanel(json(200, MODELS), streamedBody(ANSWER).response);
    await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '  多発性硬化症のMRI所見は？ ');
    expect(box()).toHaveValue('');
    expect(await screen.findByText('1234ms')).toBeInTheDocument();
    const column = screen.getByRole('region', { name: 'GPT X' });
    expect(within(column).getByText('多発性硬化症のMRI所見は？')).toBeInTheDocument();
    expect(within(column).getByText(/T2高信号が見られます。/).textContent).toBe('多発性硬化症では\nT2高信号が見られます。');
    expect(column.querySelector('.vq-search__meta')).toHaveTextContent('1234ms·引用 2·画像 2');

    const call = streamCalls(f)[0]!;
    expect(call.headers).toMatchObject({ 'content-type': 'application/json', authorization: `Bearer ${SESSION.token}` });
    expect(JSON.parse(String(call.body))).toEqual({
      messages: [{ role: 'user', content: '多発性硬化症のMRI所見は？' }],
      provider: 'openai',
      model: 'gpt-x',
    });

    // One citation per address, labelled by title or by host without "www".
    const citations = within(column).getAllByRole('button', { name: /^\d\. / });
    expect(citations.map((b) => b.textContent)).toEqual(['1. radiology.example', '2. MS imaging review']);
    expect(citations[0]).toHaveAttribute('title', 'https://www.radiology.example/ms');
    await user.click(citations[1]!);

    const images = column.querySelectorAll('img');
    expect([...images].map((i) => i.getAttribute('src'))).toEqual(['https://img.example/1-t.png', 'https://img.example/2.png']);
    expect(images[0]).toHaveAttribute('loading', 'lazy');
    expect(images[0]).toHaveAttribute('referrerpolicy', 'no-referrer');
    expect(screen.getByTitle('矢状断')).toBeInTheDocument();
    await user.click(screen.getByTitle('矢状断'));
    await user.click(screen.getByTitle('https://img.example/2.png'));
    expect(opened).toEqual(['https://pubs.example.org/a', 'https://src.example/1', 'https://img.example/2.png']);

    // A thumbnail that cannot be loaded leaves the grid; the other stays.
    fireEvent.error(images[0]!);
    expect(column.querySelectorAll('img')).toHaveLength(1);
  });

  it('copies the answer text once it is complete', async () => {
    const { user } = openPanel(json(200, MODELS), streamedBody([sse('chunk', { text: '答え' }), sse('done', {})]).response);
    await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '質問');
    await user.click(await screen.findByRole('button', { name: 'コピー' }));
    // user-event stands in for the web view's clipboard.
    await waitFor(async () => expect(await navigator.clipboard.readText()).toBe('答え'));
  });

  it('never loads or opens an address that is not a web address', async () => {
    const { opened, user } = openPanel(
      json(200, MODELS),
      streamedBody([
        sse('chunk', { text: '答え' }),
        sse('citation', { url: 'javascript:alert(1)', title: '危険' }),
        sse('image', { url: 'file:///C:/secret.png' }),
        sse('done', {}),
      ]).response,
    );
    await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '質問');
    await user.click(await screen.findByRole('button', { name: '1. 危険' }));
    expect(opened).toEqual([]);
    expect(document.querySelector('img')).toBeNull();
  });
});

describe('failures', () => {
  it.each<[string, FetchReply, string, number]>([
    ['an English error event', streamedBody([sse('chunk', { text: '途中まで' }), sse('error', { error: 'rate limited' })]).response, 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。', 3],
    ['a Japanese error event', streamedBody([sse('chunk', { text: '途中まで' }), sse('error', { error: '混雑しています' })]).response, '混雑しています', 3],
    ['a refusal', new Response('quota exceeded', { status: 429 }), 'アクセスが集中しています。少し時間を置いてから、もう一度お試しください。', 2],
    ['a server error', new Response('<html>Bad Gateway</html>', { status: 502 }), 'サーバーで問題が発生しました。しばらくしてから、もう一度お試しください。', 2],
    ['a network failure', new TypeError('Load failed'), 'サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。', 2],
    ['a stream that closes without done', streamedBody([sse('chunk', { text: '途中まで' })]).response, '回答が途中で終了しました', 3],
  ])('after %s the column says so and the next question goes out', async (_name, reply, message, asked) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const { f, user } = openPanel(json(200, MODELS), reply, streamedBody([sse('chunk', { text: '次の答え' }), sse('done', {})]).response);
    await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '最初の質問');
    expect(await screen.findByText(`⚠ ${message}`)).toBeInTheDocument();
    expect(screen.queryByText('1234ms')).toBeNull();
    await ask(user, '次の質問');
    expect(await screen.findByText('次の答え')).toBeInTheDocument();
    expect(document.querySelector('.vq-search__error')).toBeNull();
    const history = JSON.parse(String(streamCalls(f)[1]!.body)).messages.map((m: { content: string }) => m.content);
    // The question that failed stays; an answer without text does not.
    expect(history[0]).toBe('最初の質問');
    expect(history.at(-1)).toBe('次の質問');
    expect(history).toHaveLength(asked);
    // What the call said in English stays in the console, the answer's body never.
    expect(warn.mock.calls.flat().join(' ')).not.toMatch(/quota exceeded|Bad Gateway/);
    warn.mockRestore();
  });
});

describe('sending', () => {
  it('stops an answer with ■, keeping its text, and clears the column with ×', async () => {
    const body = streamedBody([sse('chunk', { text: '途中' })], { open: true });
    const { user } = openPanel(json(200, MODELS), body.response);
    const column = await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '質問');
    expect(await within(column).findByText('途中')).toBeInTheDocument();
    expect(within(column).queryByRole('button', { name: 'この列の履歴をクリア' })).toBeNull();
    await user.click(within(column).getByRole('button', { name: '生成を中断' }));
    expect(await within(column).findByText('⚠ 中断されました')).toBeInTheDocument();
    expect(within(column).getByText('途中')).toBeInTheDocument();
    await user.click(within(column).getByRole('button', { name: 'この列の履歴をクリア' }));
    expect(within(column).getByText('質問を入力して送信すると、ここに回答が表示されます。')).toBeInTheDocument();
    expect(within(column).queryByText(/⚠/)).toBeNull();
  });

  it('refuses a new question while the column answers; Enter sends, Shift+Enter and composing Enter do not', async () => {
    const body = streamedBody([], { open: true });
    const { f, user } = openPanel(json(200, MODELS), body.response, streamedBody([sse('done', {})]).response);
    await screen.findByRole('region', { name: 'GPT X' });
    await user.type(box(), '一行目{Shift>}{Enter}{/Shift}二行目');
    expect(box()).toHaveValue('一行目\n二行目');
    fireEvent.keyDown(box(), { key: 'Enter', isComposing: true });
    fireEvent.keyDown(box(), { key: 'Enter', keyCode: 229 });
    expect(streamCalls(f)).toHaveLength(0);
    await user.keyboard('{Enter}');
    expect(streamCalls(f)).toHaveLength(1);
    expect(screen.getByText('一行目\n二行目', { normalizer: (s) => s })).toBeInTheDocument();

    await user.type(box(), '続き');
    expect(send()).toBeDisabled();
    await user.keyboard('{Enter}');
    expect(streamCalls(f)).toHaveLength(1);
    expect(box()).toHaveValue('続き');

    await act(async () => {
      body.push(sse('chunk', { text: '答え' }) + sse('done', {}));
      body.end();
    });
    await waitFor(() => expect(send()).toBeEnabled());
    await user.keyboard('{Enter}');
    expect(streamCalls(f)).toHaveLength(2);
  });

  it('an answer that has not begun shows the pulsing dot', async () => {
    const { user } = openPanel(json(200, MODELS), streamedBody([], { open: true }).response);
    await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '質問');
    expect(await screen.findByRole('status', { name: '回答を生成中' })).toBeInTheDocument();
  });
});

describe('closing', () => {
  it('ends a streaming answer when the panel goes and writes nothing after', async () => {
    const body = streamedBody([sse('chunk', { text: '途中' })], { open: true });
    const { user } = openPanel(json(200, MODELS), body.response);
    const column = await screen.findByRole('region', { name: 'GPT X' });
    await ask(user, '質問');
    expect(await within(column).findByText('途中')).toBeInTheDocument();
    cleanup();
    // React asks the page for its current event on every state update, even of a panel that
    // has gone; once the page is torn down that question throws.
    let updates = 0;
    Object.defineProperty(window, 'event', { configurable: true, get: () => void updates++ });
    try {
      // The aborted read settles within a few turns of the page's event loop.
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
      expect(updates).toBe(0);
    } finally {
      delete (window as { event?: unknown }).event;
    }
  });
});
