// The key-image panel as the doctor uses it, over a scripted service and the multi-window
// shell fake: taking images in, grouping them, recognition, the multi-model stream, insertion.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PANEL_REPLACE_TEXT_EVENT, UNREACHABLE_MESSAGE, encodeInitData } from '../../platform';
import { API, fakeFetch, json, streamedBody, type FetchCall } from '../../test/helpers';
import { setupDesktop } from '../../test/helpers';
import { KEY_IMAGE_CAPTURED_EVENT, KeyImagePanel } from './KeyImagePanel';
import { MODEL_FAILED, readFindingsEvent } from './service';

vi.mock('./bmp', () => ({
  bmpToPng: async (f: File) =>
    f.name.startsWith('broken') ? null : new File(['png'], f.name.replace(/\.bmp$/i, '.png'), { type: 'image/png' }),
}));

const MODELS = [
  { provider: 'openai', model: 'gpt-v', display_name: 'GPT Vision', is_default: true },
  { provider: 'google', model: 'gem-v', display_name: 'Gemini Vision', is_default: true },
  { provider: 'anthropic', model: 'cl-v', display_name: 'Claude Vision', is_default: false },
  { provider: 'acme', model: 'x1', display_name: 'X1', is_default: false },
];

type Detect = { modality: string | null; body_part: string | null; confidence: number; reasoning: string; error?: string };

interface Service {
  detect: Detect | Response;
  stream: () => Response;
  models?: Response;
}

const sse = (...events: [string, unknown][]) => events.map(([e, d]) => `event: ${e}\ndata: ${JSON.stringify(d)}\n\n`);

function serve(service: Service) {
  const calls: FetchCall[] = [];
  const f = fakeFetch((call) => {
    calls.push(call);
    if (call.url.endsWith('/api/vision-models')) return service.models ?? json(200, MODELS);
    if (call.url.endsWith('/api/detect-image-meta'))
      return service.detect instanceof Response ? service.detect : json(200, service.detect);
    if (call.url.endsWith('/api/generate-findings-multi')) return service.stream();
    return json(404, { detail: 'Not Found' });
  });
  const to = (path: string) => calls.filter((c) => c.url === `${API}${path}`);
  return { ...f, to };
}

const DEFAULT_DETECT: Detect = { modality: 'CT', body_part: 'chest', confidence: 0.9, reasoning: '肺野条件' };

function openPanel({
  user = { id: 'u1', name: '検証 太郎', isSuperAdmin: true },
  settings = {},
  init = {},
  service = {},
}: { user?: Record<string, unknown>; settings?: Record<string, unknown>; init?: Record<string, unknown>; service?: Partial<Service> } = {}) {
  const desktop = setupDesktop(['key-image-panel', 'main'], { 'settings.json': { apiBaseUrl: API, ...settings } });
  const svc = serve({ detect: DEFAULT_DETECT, stream: () => streamedBody(sse(['all_done', {}])).response, ...service });
  window.location.hash = `#key-image-panel?d=${encodeInitData({ token: 'tok', user, ...init } as never)}`;
  render(<KeyImagePanel />);
  const replaced = () =>
    desktop.deliveries.filter((d) => d.event === PANEL_REPLACE_TEXT_EVENT && d.to === 'main').map((d) => (d.payload as { text: string }).text);
  return { desktop, svc, replaced, user: userEvent.setup({ applyAccept: false }) };
}

const png = (name = 'a.png', size = 3) => new File(['x'.repeat(size)], name, { type: 'image/png' });
const count = () => screen.getByText(/^\d+\/20枚$/).textContent;
const lesionCard = (n: number) => screen.getByRole('region', { name: `病変 ${n}` });
const fileInput = () => screen.getByTestId('key-image-file') as HTMLInputElement;

async function upload(user: ReturnType<typeof userEvent.setup>, files: File[], into = lesionCard(1)) {
  await user.click(within(into).getByRole('button', { name: 'ファイル' }));
  await user.upload(fileInput(), files);
}

beforeEach(() => {
  let n = 0;
  URL.createObjectURL = vi.fn(() => `blob:img-${++n}`);
  URL.revokeObjectURL = vi.fn();
});

describe('taking images in', () => {
  it('takes chosen files up to 20, skips other types and oversized files, and converts a BMP', async () => {
    const { user } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [
      png('a.png'),
      new File(['g'], 'anim.gif', { type: 'image/gif' }),
      new File(['x'], 'huge.png', { type: 'image/png' }),
      new File(['b'], 'Scan.BMP', { type: 'image/bmp' }),
      new File(['b'], 'broken.bmp', { type: 'image/bmp' }),
    ].map((f) => (f.name === 'huge.png' ? Object.defineProperty(f, 'size', { value: 10 * 1024 * 1024 + 1 }) : f)));
    await waitFor(() => expect(count()).toBe('2/20枚'));
    expect(screen.getByRole('img', { name: 'Scan.png' })).toBeInTheDocument();
    expect(screen.queryByRole('img', { name: 'anim.gif' })).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();

    await upload(user, Array.from({ length: 16 }, (_, i) => png(`f${i}.png`)));
    await waitFor(() => expect(count()).toBe('18/20枚'));
    await upload(user, Array.from({ length: 5 }, (_, i) => png(`g${i}.png`)));
    await waitFor(() => expect(count()).toBe('20/20枚'));
    expect(screen.getByRole('alert')).toHaveTextContent('画像は合計20枚までです（現在 20/20）');
    for (const name of ['Ctrl+V', 'スクショ', 'ファイル']) {
      for (const b of screen.getAllByRole('button', { name })) expect(b).toBeDisabled();
    }
  });

  it('takes a pasted image (also inside a field) and lets a paste without one through', async () => {
    const { user } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    const item = (type: string) => ({ kind: 'file', type, getAsFile: () => new File(['p'], `pasted.${type.split('/')[1]}`, { type }) });
    // An image of a type the panel does not take is still the panel's paste, and dropped.
    const gif = fireEvent.paste(window, { clipboardData: { items: [item('image/gif')] } });
    expect(gif).toBe(false);
    const text = fireEvent.paste(lesionCard(1).querySelector('input')!, { clipboardData: { items: [{ kind: 'string', type: 'text/plain', getAsFile: () => null }] } });
    expect(text).toBe(true);
    const taken = fireEvent.paste(lesionCard(1).querySelector('input')!, { clipboardData: { items: [item('image/png')] } });
    expect(taken).toBe(false);
    await waitFor(() => expect(count()).toBe('1/20枚'));
    expect(within(lesionCard(1)).getByText('V')).toBeInTheDocument();
    await user.click(document.body);
    expect(count()).toBe('1/20枚');
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('Ctrl+V outside a field reads the clipboard once; a clipboard without an image or a failing read is told', async () => {
    const { user } = openPanel();
    // After the set-up of user-event, which puts in a clipboard of its own.
    const read = vi.fn();
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { read, writeText: vi.fn(async () => {}) } });
    await screen.findByText('キー画像から所見を生成');
    read.mockResolvedValueOnce([
      { types: ['text/plain'], getType: async () => new Blob(['t']) },
      { types: ['text/html', 'image/jpeg'], getType: async () => new Blob(['j'], { type: 'image/jpeg' }) },
    ]);
    await user.keyboard('{Control>}v{/Control}');
    await waitFor(() => expect(count()).toBe('1/20枚'));
    expect(read).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('img', { name: /^clipboard-\d+\.jpeg$/ })).toBeInTheDocument();

    // Inside a field the key is the field's own.
    await user.click(within(lesionCard(1)).getByRole('textbox', { name: '病変名' }));
    await user.keyboard('{Control>}v{/Control}');
    expect(read).toHaveBeenCalledTimes(1);

    read.mockResolvedValueOnce([{ types: ['text/plain'], getType: async () => new Blob(['t']) }]);
    await user.click(within(lesionCard(1)).getByRole('button', { name: 'Ctrl+V' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('クリップボードに画像が見つかりません。');
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    for (const [thrown, shown] of [
      [new DOMException('Read permission denied.', 'NotAllowedError'), 'クリップボードの読み取りに失敗: アクセスが許可されていません'],
      [new Error('denied'), 'クリップボードの読み取りに失敗: 予期しないエラーです'],
      [new Error('画像を開けません'), 'クリップボードの読み取りに失敗: 画像を開けません'],
    ] as const) {
      read.mockRejectedValueOnce(thrown);
      await user.click(within(lesionCard(1)).getByRole('button', { name: 'Ctrl+V' }));
      await waitFor(() => expect(screen.getByRole('alert').textContent).toBe(shown));
    }
    warn.mockRestore();
  });

  it('takes dropped image files into the zone dropped on, and nothing from a drop without files', async () => {
    openPanel();
    await screen.findByText('キー画像から所見を生成');
    fireEvent.click(screen.getByRole('button', { name: /全体画像/ }));
    const zone = screen.getByTestId('drop-general');
    fireEvent.dragOver(zone, { dataTransfer: { files: [] } });
    expect(screen.getByRole('region', { name: '全体画像' })).toHaveAttribute('data-active', 'true');
    // As a side panel's drop arrives in the desktop: the file is named, but not handed over.
    fireEvent.drop(zone, { dataTransfer: { files: [], types: ['text/uri-list'] } });
    expect(count()).toBe('0/20枚');
    fireEvent.drop(zone, { dataTransfer: { files: [png('d.png'), new File(['t'], 'n.txt', { type: 'text/plain' })] } });
    await waitFor(() => expect(count()).toBe('1/20枚'));
    expect(within(screen.getByRole('region', { name: '全体画像' })).getByText('D')).toBeInTheDocument();
    // Beside the zones a drop is kept from the web view, which would open the file instead.
    expect(fireEvent.drop(screen.getByText('キー画像から所見を生成'), { dataTransfer: { files: [png('x.png')] } })).toBe(false);
    expect(count()).toBe('1/20枚');
  });

  it('captures the screen into the target, and shows the panel again on cancel or a failed start', async () => {
    const { desktop, user } = openPanel();
    const panel = desktop.window('key-image-panel');
    const main = desktop.window('main');
    await screen.findByText('キー画像から所見を生成');
    desktop.handle('set_key_image_screenshot_flag', () => null);
    desktop.handle('open_screenshot_overlay', () => null);

    // A capture that this panel did not ask for is not taken.
    await act(() => main.shell.emitTo('key-image-panel', KEY_IMAGE_CAPTURED_EVENT, btoa('png')));
    expect(count()).toBe('0/20枚');

    await user.click(screen.getByRole('button', { name: '＋病変を追加（1/5）' }));
    await user.click(within(lesionCard(2)).getByRole('button', { name: 'スクショ' }));
    await waitFor(() => expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(1));
    expect(desktop.calls.map((c) => c.cmd).filter((c) => /flag|overlay|hide/.test(c))).toEqual([
      'set_key_image_screenshot_flag',
      'plugin:window|hide',
      'open_screenshot_overlay',
    ]);
    expect(panel.state.visible).toBe(false);
    await act(() => main.shell.emitTo('key-image-panel', KEY_IMAGE_CAPTURED_EVENT, btoa('png')));
    await waitFor(() => expect(within(lesionCard(2)).getByRole('img', { name: /^screenshot-\d+\.png$/ })).toBeInTheDocument());
    expect(within(lesionCard(2)).getByText('S')).toBeInTheDocument();
    await waitFor(() => expect(panel.state).toMatchObject({ visible: true, focused: true }));

    await user.click(within(lesionCard(1)).getByRole('button', { name: 'スクショ' }));
    await waitFor(() => expect(panel.state.visible).toBe(false));
    await act(() => main.shell.emit('screenshot-cancelled', null));
    await waitFor(() => expect(panel.state).toMatchObject({ visible: true, focused: true }));
    expect(count()).toBe('1/20枚');

    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    desktop.handle('open_screenshot_overlay', () => {
      throw 'overlay failed';
    });
    await user.click(within(lesionCard(1)).getByRole('button', { name: 'スクショ' }));
    await waitFor(() => expect(error).toHaveBeenCalledWith('[key-image] screenshot failed:', 'overlay failed'));
    await waitFor(() => expect(panel.state).toMatchObject({ visible: true, focused: true }));
    // No longer awaited: a late capture is not taken.
    await act(() => main.shell.emitTo('key-image-panel', KEY_IMAGE_CAPTURED_EVENT, btoa('png')));
    expect(count()).toBe('1/20枚');
  });
});

describe('lesions', () => {
  it('adds, moves and removes lesions; the active target follows; the upload order follows the display order', async () => {
    const stream = vi.fn(() => streamedBody(sse(['all_done', {}])).response);
    const { user, svc } = openPanel({ service: { stream } });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png('a.png')]);
    await user.click(screen.getByRole('button', { name: '＋病変を追加（1/5）' }));
    expect(lesionCard(2)).toHaveAttribute('data-active', 'true');
    await upload(user, [png('b.png')], lesionCard(2));
    await user.type(within(lesionCard(2)).getByRole('textbox', { name: '病変名' }), '肝腫瘤');
    await user.click(within(lesionCard(2)).getByRole('button', { name: '上へ' }));
    expect(within(lesionCard(1)).getByRole('img')).toHaveAccessibleName('b.png');
    expect(within(lesionCard(1)).getByRole('button', { name: '上へ' })).toBeDisabled();
    expect(within(lesionCard(2)).getByRole('button', { name: '下へ' })).toBeDisabled();

    await user.click(await screen.findByRole('button', { name: '所見を生成（2件）' }));
    await waitFor(() => expect(svc.to('/api/generate-findings-multi')).toHaveLength(1));
    const form = svc.to('/api/generate-findings-multi')[0]!.body as FormData;
    expect([...form.keys()]).toEqual(['images', 'images', 'context', 'models']);
    expect((form.getAll('images') as File[]).map((f) => f.name)).toEqual(['b.png', 'a.png']);
    const ctx = JSON.parse(form.get('context') as string);
    expect(ctx.lesions.map((l: { lesion_id: string; name: string; images: unknown[] }) => [l.lesion_id, l.name, l.images])).toEqual([
      ['L2', '肝腫瘤', [{ image_index: 0 }]],
      ['L1', '', [{ image_index: 1 }]],
    ]);
    expect(JSON.parse(form.get('models') as string)).toEqual([
      { provider: 'openai', model: 'gpt-v' },
      { provider: 'google', model: 'gem-v' },
    ]);

    // Removing the active lesion L1 (now second) makes the first remaining one active.
    await user.click(lesionCard(2));
    await user.click(within(lesionCard(2)).getByRole('button', { name: '病変を削除' }));
    expect(screen.queryByRole('region', { name: '病変 2' })).toBeNull();
    expect(lesionCard(1)).toHaveAttribute('data-active', 'true');
    expect(URL.revokeObjectURL).toHaveBeenCalledTimes(1);
    // The only lesion clears instead, keeping its id.
    await user.click(within(lesionCard(1)).getByRole('button', { name: '内容をクリア' }));
    expect(within(lesionCard(1)).getByRole('textbox', { name: '病変名' })).toHaveValue('');
    expect(count()).toBe('0/20枚');
  });

  it('allows five lesions at most', async () => {
    const { user } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    for (let n = 1; n < 5; n++) await user.click(screen.getByRole('button', { name: `＋病変を追加（${n}/5）` }));
    const add = screen.getByRole('button', { name: '＋病変を追加（5/5）' });
    expect(add).toBeDisabled();
    expect(add).toHaveAttribute('title', '病変は最大5件までです');
  });
});

describe('recognition', () => {
  it('recognises 800 ms after the last change, fills untouched selectors and offers a differing result', async () => {
    const { user, svc } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    await user.selectOptions(screen.getByRole('combobox', { name: 'モダリティ' }), 'MRI');
    await upload(user, [png('a.png')]);
    // Typing a lesion name within the wait postpones the call.
    await user.type(within(lesionCard(1)).getByRole('textbox', { name: '病変名' }), '結節');
    expect(svc.to('/api/detect-image-meta')).toHaveLength(0);
    await waitFor(() => expect(svc.to('/api/detect-image-meta')).toHaveLength(1), { timeout: 15_000 });
    expect((svc.to('/api/detect-image-meta')[0]!.body as FormData).getAll('images')).toHaveLength(1);
    expect(svc.to('/api/detect-image-meta')[0]!.headers.authorization).toBe('Bearer tok');

    await waitFor(() => expect(screen.getByRole('combobox', { name: '検査部位' })).toHaveValue('chest'));
    expect(screen.getByRole('combobox', { name: 'モダリティ' })).toHaveValue('MRI');
    expect(screen.getByTitle('肺野条件')).toHaveTextContent('✨ AI');
    const banner = screen.getByText('✨ AI 推測').parentElement!;
    await user.click(within(banner).getByRole('button', { name: 'モダリティ: CT' }));
    expect(screen.getByRole('combobox', { name: 'モダリティ' })).toHaveValue('CT');
    expect(screen.queryByText('✨ AI 推測')).toBeNull();

    // Reordering lesions sends nothing new, past the recognition's wait on a fake clock; removing
    // the last image returns to idle.
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      await user.click(screen.getByRole('button', { name: '＋病変を追加（1/5）' }));
      await user.click(within(lesionCard(2)).getByRole('button', { name: '上へ' }));
      await act(() => vi.advanceTimersByTimeAsync(900));
      expect(svc.to('/api/detect-image-meta')).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
    await user.click(screen.getByRole('button', { name: 'a.png を削除' }));
    expect(screen.queryByTitle('肺野条件')).toBeNull();
    expect(screen.getByRole('combobox', { name: 'モダリティ' })).toHaveValue('CT');
  });

  it.each<[string, Detect | Response, string]>([
    ['low confidence still fills in', { modality: 'CT', body_part: null, confidence: 0.4, reasoning: '' }, '❓ 自動識別の確信度が低いため、手動で選択してください。'],
    ['an error status', json(500, { detail: 'x' }), '⚠ 自動識別を実行できませんでした。手動で選択してください。'],
  ])('%s', async (_name, detect, line) => {
    const { user } = openPanel({ service: { detect } });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    expect(await screen.findByText(line, {}, { timeout: 15_000 })).toBeInTheDocument();
    const want = detect instanceof Response ? '' : 'CT';
    expect(screen.getByRole('combobox', { name: 'モダリティ' })).toHaveValue(want);
  });
});

const chunk = (model: string, text: string) => ['chunk', { provider: model === 'gpt-v' ? 'openai' : 'google', model, text }] as [string, unknown];
const ofModel = (model: string) => ({ provider: model === 'gpt-v' ? 'openai' : 'google', model });

describe('generation', () => {
  it('streams one card per model, keeps a failed card failed, and inserts a section into the main window', async () => {
    let body!: ReturnType<typeof streamedBody>;
    const stream = () => (body = streamedBody([], { open: true })).response;
    const { user, desktop, replaced } = openPanel({ service: { stream } });
    desktop.handle('close_side_panel', () => null);
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    await user.click(await screen.findByRole('button', { name: '所見を生成（2件）' }));
    expect(await screen.findByRole('button', { name: '生成中...' })).toBeDisabled();
    body.push(sse(chunk('gpt-v', '所見途中'))[0]!);
    const early = await screen.findByRole('article', { name: 'GPT Vision' });
    await within(early).findByText('所見途中');
    expect(within(early).getByText('生成中')).toBeInTheDocument();
    // A text still streaming is not offered for insertion, nor its card for a second request.
    expect(within(early).getByRole('button', { name: '全文挿入' })).toBeDisabled();
    expect(within(early).getByRole('button', { name: '再生成' })).toBeDisabled();
    expect(within(early).getByRole('button', { name: '全文コピー' })).toBeEnabled();
    body.push(sse(['chunk', { ...ofModel('gpt-v'), text: '' }])[0]!);
    for (const e of sse(
      chunk('gpt-v', '\n'),
      chunk('gpt-v', '【病変1】\r\n結節あり  \n\n'),
      chunk('gem-v', '途中まで'),
      chunk('gpt-v', '【統合所見】\n経過観察'),
      ['warning', { ...ofModel('gpt-v'), warnings: [{ text: '癌' }] }],
      ['error', { ...ofModel('gem-v'), error: 'quota exceeded' }],
      ['done', { ...ofModel('gem-v'), findings_id: 'f2' }],
      ['metadata', { ...ofModel('gpt-v'), token_count: 10, image_count: 1, processing_time_ms: 1234 }],
      ['unknown', { ...ofModel('gpt-v') }],
    ))
      body.push(e);
    body.push('event: chunk\ndata: {not json\n\n');
    body.push(sse(['done', { ...ofModel('gpt-v'), findings_id: 'f1' }], ['all_done', {}]).join(''));
    body.end();

    const gpt = await screen.findByRole('article', { name: 'GPT Vision' });
    const gem = screen.getByRole('article', { name: 'Gemini Vision' });
    // The stream's end read (the page may draw a frame between its chunks).
    await waitFor(() => expect(screen.getByRole('button', { name: '再生成（2件）' })).toBeEnabled());
    expect(within(gpt).getByText('1234ms')).toBeInTheDocument();
    expect(within(gem).getByText('失敗')).toBeInTheDocument();
    expect(within(gem).getByText('このモデルでは所見を生成できませんでした。')).toBeInTheDocument();
    expect(within(gem).getByRole('button', { name: '全文挿入' })).toBeDisabled();
    expect(within(gpt).getByText('⚠ 診断語検出: 「癌」')).toBeInTheDocument();
    const lesionBlock = within(gpt).getByRole('group', { name: '【病変1】' });
    expect(lesionBlock).toHaveTextContent('結節あり');
    expect(screen.getByRole('button', { name: '再生成（2件）' })).toBeEnabled();

    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { configurable: true, value: { writeText } });
    await user.click(within(gpt).getByRole('button', { name: '全文コピー' }));
    // The whole text is copied; the text before the first heading is not shown in the sections.
    expect(writeText).toHaveBeenCalledWith('所見途中\n【病変1】\n結節あり\n【統合所見】\n経過観察');
    expect(within(gpt).queryByText(/所見途中/)).toBeNull();

    await user.click(within(within(gpt).getByRole('group', { name: '【統合所見】' })).getByRole('button', { name: '挿入' }));
    await waitFor(() => expect(replaced()).toEqual(['経過観察']));
    expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'key-image-panel' }]);
  });

  it('a panel closed while its findings stream writes nothing of them after', async () => {
    let body!: ReturnType<typeof streamedBody>;
    const stream = () => (body = streamedBody([], { open: true })).response;
    const { user } = openPanel({ service: { stream } });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    await user.click(await screen.findByRole('button', { name: '所見を生成（2件）' }));
    body.push(sse(chunk('gpt-v', '所見途中'))[0]!);
    await within(await screen.findByRole('article', { name: 'GPT Vision' })).findByText('所見途中');
    // React asks the page for its current event on every state update, even of a panel that
    // has gone; once the page is torn down that question throws. Only a state update's question
    // counts: React's scheduler asks too, for work of the panel's last render, which may still be
    // queued when the panel closes on a busy machine.
    const updates: string[] = [];
    Object.defineProperty(window, 'event', {
      configurable: true,
      get: () => {
        const stack = String(new Error().stack);
        if (stack.includes('resolveUpdatePriority')) updates.push(stack);
      },
    });
    try {
      // While the panel is open, a chunk is a state update as this counts them.
      body.push(sse(chunk('gpt-v', '続き'))[0]!);
      await within(screen.getByRole('article', { name: 'GPT Vision' })).findByText('所見途中続き');
      expect(updates.length).toBeGreaterThan(0);
      cleanup();
      updates.length = 0;
      body.push(sse(chunk('gpt-v', 'まだ'), ['all_done', {}]).join(''));
      body.end();
      for (let i = 0; i < 20; i++) await new Promise((r) => setTimeout(r, 0));
      expect(updates, updates.join('\n----\n')).toEqual([]);
    } finally {
      delete (window as { event?: unknown }).event;
    }
  });

  it('marks cards failed when the stream ends without their done, and tells a failed request', async () => {
    const replies = [
      () => streamedBody(sse(chunk('gpt-v', '途中'), ['done', { ...ofModel('gem-v'), findings_id: 'x' }])).response,
      () => new Response('boom', { status: 500 }),
      () => new Response(null, { status: 200 }),
    ];
    const { user } = openPanel({ service: { stream: () => replies.shift()!() } });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    await user.click(await screen.findByRole('button', { name: '所見を生成（2件）' }));
    const gpt = await screen.findByRole('article', { name: 'GPT Vision' });
    await waitFor(() => expect(within(gpt).getByText('失敗')).toBeInTheDocument());
    expect(within(gpt).getByRole('button', { name: '全文挿入' })).toBeDisabled();
    expect(within(screen.getByRole('article', { name: 'Gemini Vision' })).queryByText('失敗')).toBeNull();

    // Regenerating one card leaves the other as it was.
    await user.click(within(gpt).getByRole('button', { name: '再生成' }));
    expect(await screen.findByRole('alert')).toHaveTextContent('通信エラー: サービスがエラーを返しました (500)');
    expect(screen.getByRole('button', { name: '再生成（2件）' })).toBeEnabled();
    await user.click(screen.getByRole('button', { name: '再生成（2件）' }));
    await waitFor(() => expect(screen.getByRole('alert')).toHaveTextContent('通信エラー: ストリーム取得失敗'));
  });
});

describe('a model\'s failure reason', () => {
  it.each([
    ['混雑のため生成できませんでした', '混雑のため生成できませんでした'],
    ['quota exceeded', MODEL_FAILED],
    ['Unknown model: openai:gpt-x', MODEL_FAILED],
    [null, MODEL_FAILED],
  ])('the service\'s %j is shown as %j', (reason, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const data = JSON.stringify({ provider: 'openai', model: 'gpt-v', error: reason });
    expect(readFindingsEvent('error', data)).toEqual({ event: 'error', key: 'openai:gpt-v', error: shown });
    warn.mockRestore();
  });
});

describe('model choice', () => {
  it('a doctor without multi-model gets the first default alone, sees no choice and stores nothing', async () => {
    const { user, desktop, svc } = openPanel({
      user: { id: 'u2', name: '検証 次郎', isSuperAdmin: false },
      settings: { keyImageSelectedModels: ['acme:x1'] },
    });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    expect(await screen.findByRole('button', { name: '所見を生成（1件）' })).toBeEnabled();
    expect(screen.queryByText('使用モデル')).toBeNull();
    await user.click(screen.getByRole('button', { name: '所見を生成（1件）' }));
    await waitFor(() => expect(svc.to('/api/generate-findings-multi')).toHaveLength(1));
    expect(JSON.parse((svc.to('/api/generate-findings-multi')[0]!.body as FormData).get('models') as string)).toEqual([
      { provider: 'openai', model: 'gpt-v' },
    ]);
    expect(desktop.storeFile('settings.json')?.keyImageSelectedModels).toEqual(['acme:x1']);
  });

  it('multi-model: the stored choice without unlisted models, three at most, and each change stored', async () => {
    const { user, desktop } = openPanel({
      user: { id: 'u3', name: '検証 三郎', isSuperAdmin: false },
      settings: { enableMultiModel: true, keyImageSelectedModels: ['gone:m', 'acme:x1', 'anthropic:cl-v'] },
    });
    const head = await screen.findByRole('button', { name: /使用モデル/ });
    await waitFor(() => expect(head).toHaveTextContent('2/3'));
    expect(head).toHaveAttribute('aria-expanded', 'false');
    await waitFor(() => expect(desktop.storeFile('settings.json')?.keyImageSelectedModels).toEqual(['acme:x1', 'anthropic:cl-v']));
    await user.click(head);
    await user.click(screen.getByRole('button', { name: /GPT Vision/ }));
    expect(screen.getByRole('button', { name: /Gemini Vision/ })).toBeDisabled();
    await waitFor(() =>
      expect(desktop.storeFile('settings.json')?.keyImageSelectedModels).toEqual(['acme:x1', 'anthropic:cl-v', 'openai:gpt-v']),
    );
    expect(screen.getByText('クリックで選択／解除（最大 3 件）')).toBeInTheDocument();
  });

  it('shows a failed model list in the choice and keeps generation off', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { user } = openPanel({ service: { models: json(503, {}) } });
    const head = await screen.findByRole('button', { name: /使用モデル/ });
    expect(head).toHaveTextContent('未選択 — クリックして選択');
    await user.click(head);
    expect(await screen.findByText('モデル一覧を読み込めませんでした。サービスがエラーを返しました (503)')).toBeInTheDocument();
    expect(error).toHaveBeenCalledWith('[key-image] vision-models fetch failed:', expect.any(Error));
    await upload(user, [png()]);
    expect(screen.getByRole('button', { name: '所見を生成（0件）' })).toBeDisabled();
  });
});

describe('a service that cannot be reached', () => {
  it('is told in Japanese, for the model list and for a run; the network\'s own text goes to the console', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const offline = () => {
      throw new TypeError('Load failed: Failed to connect to 127.0.0.1 port 9');
    };
    const { user } = openPanel({ user: { id: 'u2', name: '検証 次郎', isSuperAdmin: false }, service: { stream: offline } });
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png()]);
    await user.click(await screen.findByRole('button', { name: '所見を生成（1件）' }));
    expect(await screen.findByRole('alert')).toHaveTextContent(`通信エラー: ${UNREACHABLE_MESSAGE}`);
    expect(screen.queryByText(/Load failed/)).toBeNull();
    expect(error).toHaveBeenCalledWith('[key-image] call failed:', 'Load failed: Failed to connect to 127.0.0.1 port 9');
    error.mockRestore();
  });
});

describe('viewer and context', () => {
  it('walks the flattened list with wrap-around, follows removals and closes by Escape or the bars', async () => {
    const { user } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png('a.png'), png('b.png')]);
    fireEvent.click(screen.getByRole('button', { name: /全体画像/ }));
    await upload(user, [png('g.png')], screen.getByRole('region', { name: '全体画像' }));
    await waitFor(() => expect(count()).toBe('3/20枚'));
    await user.dblClick(screen.getByRole('img', { name: 'g.png' }));
    const viewer = screen.getByRole('dialog', { name: '画像プレビュー' });
    expect(viewer).toHaveTextContent('3/3');
    await user.click(within(viewer).getByRole('button', { name: '次の画像' }));
    expect(viewer).toHaveTextContent('1/3');
    await user.keyboard('{ArrowLeft}');
    expect(viewer).toHaveTextContent('3/3');
    // A click on the image keeps it open.
    await user.click(within(viewer).getByRole('img'));
    fireEvent.click(screen.getByRole('button', { name: 'g.png を削除' }));
    expect(screen.getByRole('dialog')).toHaveTextContent('2/2');
    await user.keyboard('{Escape}');
    expect(screen.queryByRole('dialog')).toBeNull();
    await user.dblClick(screen.getByRole('img', { name: 'a.png' }));
    await user.click(screen.getByText('← / → で切り替え、Esc または背景クリックで閉じる'));
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('closes for good when the last image goes', async () => {
    const { user } = openPanel();
    await screen.findByText('キー画像から所見を生成');
    await upload(user, [png('a.png')]);
    await user.dblClick(await screen.findByRole('img', { name: 'a.png' }));
    fireEvent.click(screen.getByRole('button', { name: 'a.png を削除' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await upload(user, [png('b.png')]);
    await screen.findByRole('img', { name: 'b.png' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('prefills the context from the init data, counts the filled fields and sends them trimmed', async () => {
    const stream = vi.fn(() => streamedBody(sse(['all_done', {}])).response);
    const { user, svc } = openPanel({
      service: { stream },
      init: {
        patient: { age: 58, gender: '女性', clinicalInfo: ' 卵巣癌術後 ' },
        pastReports: [{ reportDate: '2024/02/01', findings: '再発なし。', impression: '' }],
      },
    });
    const head = await screen.findByRole('button', { name: /患者情報・検査情報（任意）/ });
    expect(head).toHaveTextContent('自動取込済');
    expect(head).toHaveTextContent('4件入力');
    await user.click(head);
    expect(screen.getByRole('textbox', { name: '前回レポート' })).toHaveValue('[2024/02/01] 再発なし。');
    await user.type(screen.getByRole('textbox', { name: '補足メモ' }), '  播種評価 ');
    expect(head).toHaveTextContent('5件入力');
    await upload(user, [png()]);
    await user.click(await screen.findByRole('button', { name: '所見を生成（2件）' }));
    await waitFor(() => expect(svc.to('/api/generate-findings-multi')).toHaveLength(1));
    const ctx = JSON.parse((svc.to('/api/generate-findings-multi')[0]!.body as FormData).get('context') as string);
    expect(ctx.patient_context).toEqual({
      age: '58',
      sex: 'F',
      exam_purpose: '卵巣癌術後',
      prior_report: '[2024/02/01] 再発なし。',
      memo: '播種評価',
    });
  });
});
