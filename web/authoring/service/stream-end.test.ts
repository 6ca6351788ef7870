// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { API, fakeFetch, setupDesktop, streamedBody } from '../../test/helpers';
import { defaultSettings, useAuthStore, useSettingsStore } from '../../platform';
import { failureSentence } from './failure-text';
import { StreamCutOff, checkIncompleteText, completedGeneration, generationFailure, uncheckedOf, type GenerationTally } from './stream-end';
import { streamGenerateReport } from './streams';

/** The tally of a generation stream as both work modes keep it. */
async function tallyOf(body: string): Promise<GenerationTally> {
  setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
  useAuthStore.getState().setAuth('tok', { name: '検証 太郎' } as never);
  fakeFetch(streamedBody([body]).response);
  const tally: GenerationTally = { tokens: '', complete: null };
  for await (const e of streamGenerateReport({ patientId: 'P1', findings: '所見', subMode: 'normal' })) {
    if (e.type === 'token') tally.tokens += e.text;
    if (e.type === 'complete') tally.complete = e.content;
  }
  return tally;
}

const ev = (name: string, data: unknown) => `event: ${name}\ndata: ${JSON.stringify(data)}\n\n`;

describe('a generation stream is complete only on its completion event', () => {
  // Each body ends the reading without an error: the end alone proves nothing.
  it.each([
    ['one token, then the body closes', ev('token', { text: '右肺上葉に' })],
    ['half an event line, then the body closes', `${ev('token', { text: '右肺上葉に' })}event: comp`],
    ['half of the completion, then the body closes', `${ev('token', { text: '右肺上葉に' })}event: complete\ndata: {"content":"右肺上葉に10mm`],
    ['done without complete', `${ev('token', { text: '右肺上葉に' })}${ev('done', {})}`],
  ])('%s: cut off, with what arrived', async (_name, body) => {
    const tally = await tallyOf(body);
    expect(tally.complete).toBeNull();
    let cut: unknown;
    try {
      completedGeneration(tally);
    } catch (e) {
      cut = e;
    }
    expect(cut).toBeInstanceOf(StreamCutOff);
    expect(cut).toMatchObject({ partial: '右肺上葉に', failure: undefined });
    expect(failureSentence(cut)).toBe('サービスの応答が完了の前に途切れました。');
  });

  it('complete: its content, or the tokens when it came empty', async () => {
    expect(completedGeneration(await tallyOf(`${ev('token', { text: '右' })}${ev('complete', { content: '【所見】\n右' })}`))).toBe('【所見】\n右');
    expect(completedGeneration({ tokens: '右肺', complete: '  ' })).toBe('右肺');
  });

  it('a failure after some text is a cut with its cause; before any text it stays itself', () => {
    const reset = new TypeError('Load failed');
    const cut = generationFailure({ tokens: '右肺', complete: null }, reset);
    expect(cut).toMatchObject({ partial: '右肺', failure: reset });
    expect(failureSentence(cut)).toBe('サーバーとの接続が切れました。ネットワーク接続を確認して、もう一度お試しください。');
    expect(generationFailure({ tokens: ' ', complete: null }, reset)).toBe(reset);
  });
});

describe('a check is complete only when every category answered', () => {
  it.each([
    ['all four', { patient_context: 'pass', typo: 'fail', medical_term: 'pass', inconsistency: 'pass' }, []],
    ['one could not check', { patient_context: 'pass', typo: 'pass', medical_term: 'error', inconsistency: 'pass' }, ['medical_term']],
    ['two never came', { patient_context: 'pass', typo: 'fail' }, ['medical_term', 'inconsistency']],
    ['none came', {}, ['patient_context', 'typo', 'medical_term', 'inconsistency']],
  ] as const)('%s', (_name, answered, unchecked) => {
    expect(uncheckedOf(answered)).toEqual(unchecked);
  });

  it('names the categories that did not run', () => {
    expect(checkIncompleteText(['typo', 'inconsistency'])).toBe(
      '校正チェックを完了できませんでした（未完了: 誤字・脱字、所見/結論の齟齬）。これらの項目は確認されていません。',
    );
  });
});
