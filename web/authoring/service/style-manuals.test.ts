// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, hang, json, setupDesktop } from '../../test/helpers';
import { ApiError, defaultSettings, useSettingsStore } from '../../platform';
import { applyStyleManual, appliedChanges, fetchStyleManuals, lineDiffChanges } from './style-manuals';

beforeEach(() => {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

const manuals = [
  { id: 'sm-h', title: '病院標準', ownerLevel: 2 },
  { id: 'sm-p', title: '私の書き方', ownerLevel: 1 },
];

describe('fetchStyleManuals', () => {
  it('lists the manuals as they come', async () => {
    const f = fakeFetch(json(200, manuals));
    await expect(fetchStyleManuals()).resolves.toEqual({ value: manuals, failed: false, error: null });
    expect(f.calls[0]).toMatchObject({ method: 'GET', url: `${API}/api/style-manuals` });
  });

  it('leaves out entries it could not show', async () => {
    fakeFetch(json(200, [null, 'x', { id: 7, title: 't' }, { id: 'a' }, ...manuals]));
    await expect(fetchStyleManuals()).resolves.toEqual({ value: manuals, failed: false, error: null });
  });

  it.each([
    ['an error status', json(503, { detail: 'down' })],
    ['an answer that is no list', json(200, { manuals })],
  ])('gives an empty list marked failed on %s', async (_name, reply) => {
    fakeFetch(reply);
    await expect(fetchStyleManuals()).resolves.toEqual({ value: [], failed: true, error: expect.any(String) });
  });
});

describe('applyStyleManual', () => {
  it('posts the text and the manual, and maps the answer', async () => {
    const f = fakeFetch(
      json(200, {
        styled_text: '【所見】\n肺野に異常を認めない。',
        changes: [{ original: '異常なし', replacement: '異常を認めない', rule: '体言止めを避ける', extra: 1 }, { original: 'a', replacement: 'b' }],
      }),
    );
    const result = await applyStyleManual({ reportText: '【所見】\n肺野に異常なし。', manualId: 'sm-h' });
    expect(f.calls[0]).toMatchObject({ method: 'POST', url: `${API}/api/style-manuals/apply` });
    expect(JSON.parse(String(f.calls[0]!.body))).toEqual({ report_text: '【所見】\n肺野に異常なし。', manual_id: 'sm-h' });
    expect(result).toEqual({
      styledText: '【所見】\n肺野に異常を認めない。',
      changes: [
        { original: '異常なし', replacement: '異常を認めない', rule: '体言止めを避ける' },
        { original: 'a', replacement: 'b', rule: '' },
      ],
    });
  });

  it.each([
    ['no changes list', { styled_text: 'x' }],
    ['no styled text', { changes: [] }],
    ['an empty body', null],
  ])('an answer with %s is a failure, so the draft is not replaced', async (_name, answer) => {
    fakeFetch(answer === null ? new Response('', { status: 200 }) : json(200, answer));
    await expect(applyStyleManual({ reportText: 'x', manualId: 'm' })).rejects.toThrow('スタイルマニュアルの適用に失敗しました');
  });

  it('passes error statuses on', async () => {
    fakeFetch(json(404, { detail: 'マニュアルが見つかりません' }));
    const error = await applyStyleManual({ reportText: 'x', manualId: 'm' }).catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 404, message: 'マニュアルが見つかりません' });
  });

  it('waits 60 s, not 30 s, before giving up', async () => {
    vi.useFakeTimers();
    fakeFetch(hang);
    const outcome = applyStyleManual({ reportText: 'x', manualId: 'm' }).catch((e: Error) => e.message);
    let settled = false;
    void outcome.then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe('タイムアウトしました。ネットワーク接続を確認してください。');
  });
});

const change = (original: string, replacement: string) => ({ original, replacement, rule: '自動検出された変更' });

describe('lineDiffChanges', () => {
  it.each([
    ['a changed line', 'A\nB\nC', 'A\nX\nC', [change('B', 'X')]],
    ['an added line', 'A\nB\nC', 'A\nB\nC\nD', [change('(挿入)', 'D')]],
    ['a removed line', 'A\nB\nC', 'A\nC', [change('B', '(削除)')]],
    ['a blank line turned into blanks', 'A\n\nC', 'A\n   \nC', []],
    ['equal texts', 'A\nB', 'A\nB', []],
    ['two runs, each joined by line feeds', 'A\nB\nC\nD\nE', 'A\nX\nY\nC\nE', [change('B', 'X\nY'), change('D', '(削除)')]],
    ['a blank line removed with a changed one', 'A\n\nB', 'A\nX', [change('\nB', 'X')]],
    ['an empty text filled', '', 'A', [change('(挿入)', 'A')]],
    ['Japanese lines', '肺野に異常なし。\n心拡大なし。', '肺野に異常を認めない。\n心拡大なし。', [change('肺野に異常なし。', '肺野に異常を認めない。')]],
  ])('%s', (_name, before, after, expected) => {
    expect(lineDiffChanges(before, after)).toEqual(expected);
  });
});

describe('appliedChanges: the line-diff fall-back', () => {
  const listed = [{ original: 'a', replacement: 'b', rule: 'r' }];
  it.each([
    ['the service listed changes', 'A\nB', { styledText: 'A\nC', changes: listed }, listed],
    ['none listed, the text differs inside', 'A\nB', { styledText: 'A\nC', changes: [] }, [change('B', 'C')]],
    ['none listed, only white space at the ends differs', 'A\nB', { styledText: '\n A\nB \n', changes: [] }, []],
    ['none listed, nothing changed', 'A', { styledText: 'A', changes: [] }, []],
  ])('%s', (_name, before, applied, expected) => {
    expect(appliedChanges(before, applied)).toEqual(expected);
  });
});
