import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, setupDesktop, type FetchCall } from '../../../test/helpers';
import { testUser } from '../../../test/users';
import { defaultSettings, useAuthStore, useSettingsStore, type FeatureFlags } from '../../../platform';
import type { FakeDesktop } from '../../../platform/testing';
import type { TokenUsage } from '../../service';
import { createEditorStore, EditorStoreProvider, type EditorFields, type EditorStep, type EditorStore } from '../store';
import { EditorSecondBar, EditorStepIndicator, EditorSubModeBar, TokenUsageBadge, useEmergencyTemplateSchema } from '.';

let desktop: FakeDesktop;
beforeEach(() => {
  desktop = setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

function mount(ui: ReactNode, { flags = {}, fields = {} }: { flags?: Partial<FeatureFlags>; fields?: Partial<EditorFields> } = {}) {
  useAuthStore.setState({ token: 'tok-1', user: testUser(flags) });
  const store = createEditorStore();
  store.setState(fields);
  const view = render(<EditorStoreProvider value={store}>{ui}</EditorStoreProvider>);
  return { store, ...view };
}

const modeButton = () => screen.getByRole('button', { name: /^(レポート作成|レポートチェック|診断相談)/ });
const entries = () =>
  screen.getAllByRole('menuitemradio').map((e) => `${e.getAttribute('aria-checked') === 'true' ? '✓' : ' '}${e.textContent}`);
const options = (label: string) =>
  [...screen.getByRole('combobox', { name: label }).querySelectorAll('option')].map((o) => o.textContent);
const paths = (calls: FetchCall[]) => calls.map((c) => new URL(c.url).pathname);

describe('EditorSubModeBar and its mode menu', () => {
  it.each([
    [
      'every flag, checkup chosen',
      { checkupModeEnabled: true, emergencyModeEnabled: true, consultEnabled: true },
      { editorMode: 'report', reportSubMode: 'checkup' },
      'レポート作成健康診断',
      [' ノーマル一般的な読影レポート', '✓健康診断健診向けレポート形式', ' 夜間救急救急読影用の簡潔形式', ' レポートチェック既存レポートの校正・確認', ' 診断相談対話モードに切り替え'],
    ],
    [
      'no flags, in the check',
      {},
      { editorMode: 'check', reportSubMode: 'normal' },
      'レポートチェック',
      [' ノーマル一般的な読影レポート', '✓レポートチェック既存レポートの校正・確認'],
    ],
    [
      'consultation only, in it; the sub-mode marks nothing there',
      { consultEnabled: true },
      { editorMode: 'consult', reportSubMode: 'normal' },
      '診断相談',
      [' ノーマル一般的な読影レポート', ' レポートチェック既存レポートの校正・確認', '✓診断相談対話モードに切り替え'],
    ],
    [
      'a stored sub-mode the user may no longer choose still names the button',
      {},
      { editorMode: 'report', reportSubMode: 'emergency' },
      'レポート作成夜間救急',
      [' ノーマル一般的な読影レポート', ' レポートチェック既存レポートの校正・確認'],
    ],
  ] as const)('%s', async (_case, flags, fields, button, expected) => {
    mount(<EditorSubModeBar onHistory={() => {}} onNewReport={() => {}} />, { flags, fields });
    expect(modeButton()).toHaveTextContent(button);
    await userEvent.click(modeButton());
    expect(entries()).toEqual(expected);
  });

  it('a choice sets the mode alone, closes the menu, and keeps the case', async () => {
    const { store } = mount(<EditorSubModeBar onHistory={() => {}} onNewReport={() => {}} />, {
      flags: { emergencyModeEnabled: true, consultEnabled: true },
      fields: { reportSubMode: 'emergency', findingsText: '肝S8に腫瘤', patient: { id: 'P1', name: '山田' }, draftReport: '【所見】\n腫瘤' },
    });
    const pick = async (name: RegExp) => {
      await userEvent.click(modeButton());
      await userEvent.click(screen.getByRole('menuitemradio', { name }));
      expect(screen.queryByRole('menu')).toBeNull();
      const { editorMode, reportSubMode } = store.getState();
      return [editorMode, reportSubMode];
    };
    expect(await pick(/^レポートチェック/)).toEqual(['check', 'emergency']);
    expect(await pick(/^診断相談/)).toEqual(['consult', 'emergency']);
    expect(await pick(/^ノーマル/)).toEqual(['report', 'normal']);
    expect(store.getState()).toMatchObject({ findingsText: '肝S8に腫瘤', patient: { id: 'P1' }, draftReport: '【所見】\n腫瘤' });
  });

  it('a press outside closes the menu, one inside does not; history and new report run their actions', async () => {
    const on = { onHistory: vi.fn(), onNewReport: vi.fn() };
    mount(<EditorSubModeBar {...on} />);
    await userEvent.click(modeButton());
    await userEvent.pointer({ keys: '[MouseLeft>]', target: screen.getByRole('menu') });
    expect(screen.getByRole('menu')).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: '履歴' }));
    expect(screen.queryByRole('menu')).toBeNull();
    await userEvent.click(screen.getByRole('button', { name: '新規' }));
    expect(on.onHistory).toHaveBeenCalledOnce();
    expect(on.onNewReport).toHaveBeenCalledOnce();
  });
});

describe('TokenUsageBadge', () => {
  const call = (model: string, prompt: number, completion: number): TokenUsage => ({
    model,
    prompt_tokens: prompt,
    completion_tokens: completion,
    total_tokens: prompt + completion,
    total_cost_usd: 0,
  });

  it('is hidden at 0 tokens, even with calls recorded', () => {
    const { container } = mount(<TokenUsageBadge />, {
      fields: { sessionTokenUsage: { totalTokens: 0, totalCostUsd: 0.5, calls: [call('m', 0, 0)] } },
    });
    expect(container).toBeEmptyDOMElement();
  });

  it.each([
    [12345, 0.0123, '12,345 tok / $0.0123'],
    [7, 0.5, '7 tok / $0.5000'],
    [1234567, 0.00004, '1,234,567 tok / $0.0000'],
  ])('%i tokens at $%f read "%s"', (tokens, cost, text) => {
    mount(<TokenUsageBadge />, { fields: { sessionTokenUsage: { totalTokens: tokens, totalCostUsd: cost, calls: [] } } });
    expect(screen.getByText(text)).toBeInTheDocument();
  });

  it('tells each call on hover, one line each', () => {
    mount(<TokenUsageBadge />, {
      fields: { sessionTokenUsage: { totalTokens: 2557, totalCostUsd: 0.01, calls: [call('gen-l', 1200, 1345), call('check-s', 10, 2)] } },
    });
    expect(screen.getByText('2,557 tok / $0.0100')).toHaveAttribute('title', 'gen-l: 1,200+1,345 tok\ncheck-s: 10+2 tok');
  });

  it('goes away when the store is reset', () => {
    const { store } = mount(<TokenUsageBadge />);
    act(() => store.getState().addTokenUsage(call('m', 3, 4)));
    expect(screen.getByText('7 tok / $0.0000')).toBeInTheDocument();
    act(() => store.getState().reset());
    expect(screen.queryByText(/tok/)).toBeNull();
  });
});

describe('EditorSecondBar', () => {
  const criteria = [
    { id: 'c1', title: '人間ドック学会' },
    { id: 'c2', title: '自院基準' },
  ];
  const templates = [
    { id: 't1', display_name: '頭部CT' },
    { id: 't2', display_name: '胸腹部CT' },
  ];
  const byPath = (routes: Record<string, () => Response>) =>
    fakeFetch((c) => routes[new URL(c.url).pathname]?.() ?? json(404, {}));

  it('in the normal sub-mode offers no picker; the openers follow the flags and take the session of the click', async () => {
    const flags = { searchQaEnabled: true, aggregationEnabled: true, tnmReferenceEnabled: true };
    const f = byPath({});
    mount(<EditorSecondBar />, { flags });
    expect(screen.queryByRole('combobox')).toBeNull();
    expect(screen.queryByText(/判定基準:|テンプレート:/)).toBeNull();
    useAuthStore.setState({ token: 'tok-2' });
    for (const [label, command] of [
      ['AI検索', 'open_search_qa_panel'],
      ['集約', 'open_aggregation_view'],
      ['TNM', 'open_tnm_ref_panel'],
    ] as const) {
      await userEvent.click(screen.getByRole('button', { name: label }));
      const [opened] = desktop.callsTo(command);
      expect(JSON.parse(decodeURIComponent(String(opened?.args.initData)))).toEqual({ token: 'tok-2', user: testUser(flags) });
    }
    expect(f.calls).toEqual([]);
  });

  it.each([
    ['none', {}, []],
    ['AI search alone', { searchQaEnabled: true }, ['AI検索']],
    ['aggregation and TNM', { aggregationEnabled: true, tnmReferenceEnabled: true }, ['集約', 'TNM']],
  ] as const)('openers with %s', (_case, flags, labels) => {
    mount(<EditorSecondBar />, { flags });
    const shown = ['AI検索', '集約', 'TNM'].filter((label) => screen.queryByRole('button', { name: label }));
    expect(shown).toEqual(labels);
  });

  it('checkup: lists the criteria (even without the flag), binds criteriaId, and links the knowledge page', async () => {
    const f = byPath({ '/api/knowledge/checkup-criteria': () => json(200, criteria) });
    desktop.handle('open_url', () => {
      throw '開けませんでした';
    });
    const { store } = mount(<EditorSecondBar />, { fields: { reportSubMode: 'checkup', criteriaId: 'c2' } });
    expect(screen.getByText('判定基準:')).toBeInTheDocument();
    await waitFor(() => expect(options('判定基準:')).toEqual(['選択してください', '人間ドック学会', '自院基準']));
    expect(screen.getByRole('combobox', { name: '判定基準:' })).toHaveValue('c2');
    fireEvent.change(screen.getByRole('combobox', { name: '判定基準:' }), { target: { value: 'c1' } });
    expect(store.getState().criteriaId).toBe('c1');
    fireEvent.change(screen.getByRole('combobox', { name: '判定基準:' }), { target: { value: '' } });
    expect(store.getState().criteriaId).toBeNull();
    expect(paths(f.calls)).toEqual(['/api/knowledge/checkup-criteria']);

    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: `${API}/` }, loaded: true });
    expect(screen.getByText(/※ 判定基準はWeb版の参考情報（ナレッジ管理）から追加できます。/)).toBeInTheDocument();
    await userEvent.click(screen.getByRole('button', { name: 'Webで開く' }));
    await waitFor(() => expect(desktop.callsTo('open_url').map((c) => c.args)).toEqual([{ url: `${API}/doctor/knowledge` }]));
  });

  it('checkup: a failed criteria list leaves only "選択してください"', async () => {
    byPath({ '/api/knowledge/checkup-criteria': () => json(500, { detail: 'x' }) });
    mount(<EditorSecondBar />, { fields: { reportSubMode: 'checkup' } });
    await waitFor(() => expect(screen.getByRole('combobox', { name: '判定基準:' })).toBeInTheDocument());
    await act(async () => {});
    expect(options('判定基準:')).toEqual(['選択してください']);
  });

  it('emergency: lists the templates, keeps them when a later fetch fails, and opens the template editor', async () => {
    const answers = [() => json(200, templates), () => json(500, {})];
    const f = byPath({ '/api/doctor/templates': () => answers.shift()!() });
    const { store } = mount(<EditorSecondBar />, { fields: { reportSubMode: 'emergency' } });
    await waitFor(() => expect(options('テンプレート:')).toEqual(['選択してください', '頭部CT', '胸腹部CT']));
    fireEvent.change(screen.getByRole('combobox', { name: 'テンプレート:' }), { target: { value: 't2' } });
    expect(store.getState().templateId).toBe('t2');
    fireEvent.change(screen.getByRole('combobox', { name: 'テンプレート:' }), { target: { value: '' } });
    expect(store.getState().templateId).toBeNull();

    // Leaving the sub-mode and coming back fetches again; the failed answer keeps the list.
    act(() => store.getState().setReportSubMode('normal'));
    act(() => store.getState().setReportSubMode('emergency'));
    await waitFor(() => expect(f.calls).toHaveLength(2));
    await act(async () => {});
    expect(options('テンプレート:')).toEqual(['選択してください', '頭部CT', '胸腹部CT']);

    const editor = screen.getByRole('button', { name: 'テンプレ編集' });
    expect(editor).toHaveAttribute('title', 'テンプレートエディタを開く');
    await userEvent.click(editor);
    const [opened] = desktop.callsTo('open_template_editor');
    expect(JSON.parse(decodeURIComponent(String(opened?.args.initData)))).toEqual({ token: 'tok-1', user: testUser() });
  });

  it('is hidden in the consultation and fetches its list again when shown once more', async () => {
    const f = byPath({ '/api/knowledge/checkup-criteria': () => json(200, criteria) });
    const { store, container } = mount(<EditorSecondBar />, { fields: { reportSubMode: 'checkup' } });
    await waitFor(() => expect(options('判定基準:')).toHaveLength(3));
    act(() => store.getState().setEditorMode('consult'));
    expect(container).toBeEmptyDOMElement();
    act(() => store.getState().setEditorMode('check'));
    await waitFor(() => expect(options('判定基準:')).toHaveLength(3));
    expect(paths(f.calls)).toEqual(['/api/knowledge/checkup-criteria', '/api/knowledge/checkup-criteria']);
  });
});

describe('useEmergencyTemplateSchema', () => {
  /** A fetch whose schema answers the test gives, template by template, whenever it likes. */
  function schemaService() {
    const waiting = new Map<string, (r: Response) => void>();
    const f = fakeFetch(
      (call) =>
        new Promise<Response>((resolve) => {
          waiting.set(new URL(call.url).pathname.split('/')[4]!, resolve);
        }),
    );
    const answer = async (id: string, reply: Response = json(200, { schema: { template_name: `schema-${id}`, sections: [] }, display_name: id })) => {
      await waitFor(() => expect(waiting.has(id)).toBe(true));
      await act(async () => {
        waiting.get(id)!(reply);
        waiting.delete(id);
      });
    };
    return { answer, calls: f.calls };
  }

  function Probe({ onLoaded }: { onLoaded: () => void }) {
    useEmergencyTemplateSchema(onLoaded);
    return null;
  }

  const loadedSchema = (store: EditorStore) => store.getState().templateSchema?.template_name ?? null;

  function mountProbe(fields: Partial<EditorFields>) {
    const onLoaded = vi.fn();
    const { store } = mount(<Probe onLoaded={onLoaded} />, { fields });
    return { store, onLoaded };
  }

  it('loads the chosen template, clears the structured input and tells the screen', async () => {
    const service = schemaService();
    const { store, onLoaded } = mountProbe({
      reportSubMode: 'emergency',
      templateId: 't1',
      structuredFindings: { 出血: 'あり' },
      emergencyFreeText: '追記',
    });
    await service.answer('t1');
    expect(store.getState()).toMatchObject({ structuredFindings: null, emergencyFreeText: '' });
    expect(loadedSchema(store)).toBe('schema-t1');
    expect(onLoaded).toHaveBeenCalledOnce();
  });

  it('a failed load leaves no schema', async () => {
    const service = schemaService();
    const { store, onLoaded } = mountProbe({ reportSubMode: 'emergency', templateId: 't1' });
    await service.answer('t1');
    act(() => store.getState().setTemplateId('t2'));
    await service.answer('t2', json(500, {}));
    expect(store.getState().templateSchema).toBeNull();
    expect(onLoaded).toHaveBeenCalledOnce();
  });

  it('"選択してください" keeps the loaded schema; another sub-mode drops it', async () => {
    const service = schemaService();
    const { store } = mountProbe({ reportSubMode: 'emergency', templateId: 't1' });
    await service.answer('t1');
    act(() => store.getState().setTemplateId(null));
    expect(loadedSchema(store)).toBe('schema-t1');
    act(() => store.getState().setReportSubMode('checkup'));
    expect(store.getState().templateSchema).toBeNull();
    expect(service.calls).toHaveLength(1);
  });

  it.each([
    ['another template was chosen', (s: EditorStore) => s.getState().setTemplateId('t2'), 'schema-t2'],
    ['the template was unchosen', (s: EditorStore) => s.getState().setTemplateId(null), null],
    ['the sub-mode changed', (s: EditorStore) => s.getState().setReportSubMode('normal'), null],
  ])('a late answer is dropped once %s', async (_case, change, expected) => {
    const service = schemaService();
    const { store, onLoaded } = mountProbe({ reportSubMode: 'emergency', templateId: 't1' });
    await waitFor(() => expect(service.calls).toHaveLength(1));
    act(() => change(store));
    if (expected) await service.answer('t2');
    await service.answer('t1');
    expect(loadedSchema(store)).toBe(expected);
    expect(onLoaded).toHaveBeenCalledTimes(expected ? 1 : 0);
  });
});

describe('EditorStepIndicator', () => {
  const states = () =>
    screen.getAllByRole('button', { name: /所見入力|レビュー|確定/ }).map((b) => [
      b.getAttribute('data-state'),
      b.getAttribute('aria-current'),
      b.textContent,
      (b as HTMLButtonElement).disabled,
    ]);
  const lines = () => [...document.querySelectorAll('.vq-editor-steps__line')].map((l) => l.getAttribute('data-done'));

  it.each([
    [0, [true, false, false], [['current', 'step', '①所見入力', false], ['todo', null, '②レビュー', true], ['todo', null, '③確定', true]], ['false', 'false']],
    [1, [true, true, false], [['done', null, '所見入力', false], ['current', 'step', '②レビュー', false], ['todo', null, '③確定', true]], ['true', 'false']],
    [2, [true, true, true], [['done', null, '所見入力', false], ['done', null, 'レビュー', false], ['current', 'step', '③確定', false]], ['true', 'true']],
  ] as const)('at step %i', (current, reachable, expected, connectors) => {
    mount(<EditorStepIndicator currentStep={current} canEnter={(s) => reachable[s]} onStepClick={() => {}} trailing={<button type="button">生成</button>} />);
    expect(states()).toEqual(expected);
    expect(lines()).toEqual(connectors);
    expect(screen.getByRole('button', { name: '生成' })).toBeInTheDocument();
  });

  it('passes an enabled step to the action and ignores a refused one; hidden in the consultation', async () => {
    const onStepClick = vi.fn();
    const { store, container } = mount(
      <EditorStepIndicator currentStep={1} canEnter={(s: EditorStep) => s !== 2} onStepClick={onStepClick} trailing={null} />,
    );
    await userEvent.click(screen.getByRole('button', { name: /所見入力/ }));
    await userEvent.click(screen.getByRole('button', { name: /確定/ }));
    expect(onStepClick.mock.calls).toEqual([[0]]);
    act(() => store.getState().setEditorMode('consult'));
    expect(container).toBeEmptyDOMElement();
  });
});
