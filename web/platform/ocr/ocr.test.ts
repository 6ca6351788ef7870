// @vitest-environment node
import { afterEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/rest';
import { extractReportText, fillEmptyFields, runOcr } from './ocr';
import {
  EXAM_PURPOSE_PROMPT,
  FULL_PROMPT,
  PATIENT_PROMPT,
  REPORT_PROMPT,
  REPORT_TEXT_PROMPT,
} from './prompts';

interface Sent {
  url: string;
  method: string;
  body: Record<string, unknown>;
}

/** The service answers every request with `answer` (status 200 unless given); records what was sent. */
function serviceAnswers(answer: unknown, status = 200) {
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ url, method: String(init.method), body: JSON.parse(String(init.body)) as Record<string, unknown> });
      return new Response(JSON.stringify(answer), { status, headers: { 'content-type': 'application/json' } });
    }),
  );
  return sent;
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('runOcr request', () => {
  it.each([
    ['patient_info', 'full', 'patient', PATIENT_PROMPT],
    ['past_report', 'full', 'report', REPORT_PROMPT],
    ['exam_purpose', 'patient', 'full', EXAM_PURPOSE_PROMPT],
    ['auto', 'patient', 'full', FULL_PROMPT],
    ['something_else', 'report', 'full', FULL_PROMPT],
    [undefined, 'patient', 'patient', PATIENT_PROMPT],
    [undefined, 'report', 'report', REPORT_PROMPT],
    [undefined, 'full', 'full', FULL_PROMPT],
  ] as const)('category %s with mode %s posts mode %s and its prompt', async (category, mode, sentMode, prompt) => {
    const sent = serviceAnswers({});
    await runOcr('iVBORw0KGgo=', mode, category);
    expect(sent).toHaveLength(1);
    expect(sent[0]!.method).toBe('POST');
    expect(new URL(sent[0]!.url).pathname).toBe('/api/ocr');
    expect(sent[0]!.body).toEqual({ image: 'iVBORw0KGgo=', mode: sentMode, prompt });
  });

  it('defaults to the patient mode', async () => {
    const sent = serviceAnswers({});
    await runOcr('AAAA');
    expect(sent[0]!.body).toMatchObject({ mode: 'patient', prompt: PATIENT_PROMPT });
  });

  it('raises what the service refuses with', async () => {
    serviceAnswers({ detail: '画像が大きすぎます' }, 413);
    const error = await runOcr('AAAA').catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ message: '画像が大きすぎます', status: 413 });
  });
});

describe('runOcr answer mapping', () => {
  const fullPatient = {
    patient_id: 'P-001',
    name: '検証 花子',
    birth_date: '1960/04/01',
    gender: 'F',
    study_date: '2024/02/10',
    modality: 'CT',
    body_part: '胸部',
    requesting_dept: '呼吸器内科',
    requesting_doctor: '検証 一郎',
    clinical_info: '咳嗽精査',
  };

  it.each([
    [
      'every structured patient field, values as given',
      { patient: fullPatient },
      {
        patient: {
          id: 'P-001',
          name: '検証 花子',
          birthDate: '1960/04/01',
          gender: 'F',
          studyDate: '2024/02/10',
          modality: 'CT',
          bodyPart: '胸部',
          requestingDept: '呼吸器内科',
          requestingDoctor: '検証 一郎',
          clinicalInfo: '咳嗽精査',
        },
      },
    ],
    [
      'empty, null and missing values left out',
      { patient: { patient_id: '', name: '検証 花子', gender: null } },
      { patient: { name: '検証 花子' } },
    ],
    [
      'an empty patient object counts as none: the text is read',
      { patient: {}, text: '{"name": "検証 花子"}' },
      { patient: { name: '検証 花子' }, raw: '{"name": "検証 花子"}' },
    ],
    [
      'a structured patient with a text: no raw',
      { patient: { name: '検証 花子' }, text: '{"name": "別人"}' },
      { patient: { name: '検証 花子' } },
    ],
    [
      'a text with only reports: reports, no patient',
      { text: '{"reports": [{"report_date": "2023/12/01", "findings": "結節なし"}]}' },
      {
        reports: [{ reportDate: '2023/12/01', findings: '結節なし', impression: '', source: 'ocr' }],
        raw: '{"reports": [{"report_date": "2023/12/01", "findings": "結節なし"}]}',
      },
    ],
    [
      'a flat object in the text is the patient',
      { raw: '{"patient_id": "P-9", "name": "検証 次郎"}' },
      { patient: { id: 'P-9', name: '検証 次郎' }, raw: '{"patient_id": "P-9", "name": "検証 次郎"}' },
    ],
    [
      'text is preferred to raw',
      { text: '{"name": "A"}', raw: '{"name": "B"}' },
      { patient: { name: 'A' }, raw: '{"name": "A"}' },
    ],
    ['text that is not JSON is kept as raw', { text: '氏名: 検証 花子' }, { raw: '氏名: 検証 花子' }],
    ['an answer with nothing', {}, {}],
    ['an answer that is not an object', ['unexpected'], {}],
    ['an empty answer body', null, {}],
  ])('%s', async (_name, answer, expected) => {
    serviceAnswers(answer);
    expect(await runOcr('AAAA', 'full', 'auto')).toEqual(expected);
  });

  it.each([
    ['```json\n{"name": "検証 花子"}\n```'],
    ['  ```JSON {"name": "検証 花子"} ```  \n'],
    ['```Json\n{"name": "検証 花子"}\n```\n\n'],
  ])('a fenced text parses as if the fence were absent: %j', async (text) => {
    serviceAnswers({ text });
    expect(await runOcr('AAAA', 'full')).toEqual({ patient: { name: '検証 花子' }, raw: text });
  });

  it.each([['null'], ['42'], ['"検証 花子"'], ['[{"name": "検証 花子"}]'], ['true']])(
    'a text that parses to something other than an object is only raw: %s',
    async (text) => {
      serviceAnswers({ text, reports: [{ report_date: '2024/01/05', findings: '所見A' }] });
      expect(await runOcr('AAAA', 'full')).toEqual({
        reports: [{ reportDate: '2024/01/05', findings: '所見A', impression: '', source: 'ocr' }],
        raw: text,
      });
    },
  );

  it.each([
    ['reports: null and a patient: null', '{"patient": null, "reports": null}', {}],
    ['a patient that is a text', '{"patient": "検証 花子"}', {}],
  ])('odd field types in the text do not break the mapping: %s', async (_name, text, patient) => {
    serviceAnswers({ text });
    const result = await runOcr('AAAA', 'full');
    expect(result.patient).toEqual(patient);
    expect(result.raw).toBe(text);
  });

  const structuredReports = [{ report_date: '2024/01/05', findings: '所見A', impression: '印象A' }];
  const mappedStructured = [{ reportDate: '2024/01/05', findings: '所見A', impression: '印象A', source: 'ocr' }];

  it('an empty reports list in the text keeps the structured reports', async () => {
    const text = '{"patient": {"name": "検証 花子"}, "reports": []}';
    serviceAnswers({ reports: structuredReports, text });
    expect(await runOcr('AAAA', 'full', 'exam_purpose')).toEqual({
      patient: { name: '検証 花子' },
      reports: mappedStructured,
      raw: text,
    });
  });

  it('a non-empty reports list in the text replaces the structured reports', async () => {
    const text = '{"reports": [{"report_date": "2022/03/03", "findings": "所見B"}]}';
    serviceAnswers({ reports: structuredReports, text });
    expect((await runOcr('AAAA', 'full')).reports).toEqual([
      { reportDate: '2022/03/03', findings: '所見B', impression: '', source: 'ocr' },
    ]);
  });

  it('an empty reports list with nothing structured gives an empty list', async () => {
    serviceAnswers({ text: '{"patient": {"name": "検証 花子"}, "reports": []}' });
    expect((await runOcr('AAAA', 'full')).reports).toEqual([]);
  });

  it('numbers are read as text; other kinds of value carry nothing', async () => {
    serviceAnswers({
      patient: { patient_id: 123456, name: '検証 花子', gender: true, body_part: { x: 1 }, study_date: 20240210 },
      reports: [{ report_date: 20240105, findings: 5, impression: ['list'], author: 0, modality: false }],
    });
    expect(await runOcr('AAAA', 'full')).toEqual({
      patient: { id: '123456', name: '検証 花子', studyDate: '20240210' },
      reports: [{ reportDate: '20240105', findings: '5', impression: '', author: '0', source: 'ocr' }],
    });
  });

  it('report fields: date and texts always present, the rest only when given', async () => {
    serviceAnswers({
      reports: [
        { report_date: null, findings: null, impression: '印象のみ', author: '', modality: 'MR', body_part: '頭部' },
      ],
    });
    expect((await runOcr('AAAA', 'report')).reports).toEqual([
      { reportDate: '', findings: '', impression: '印象のみ', modality: 'MR', bodyPart: '頭部', source: 'ocr' },
    ]);
  });

  it('elements of the reports list that are not objects are skipped', async () => {
    serviceAnswers({ reports: [null, '所見だけの文', 7, { report_date: '2024/01/05', findings: '所見A' }] });
    expect((await runOcr('AAAA', 'report')).reports).toEqual([
      { reportDate: '2024/01/05', findings: '所見A', impression: '', source: 'ocr' },
    ]);
  });
});

describe('runOcr report merging by date', () => {
  const r = (date: string | null, findings: string, impression = '', extra: Record<string, string> = {}) => ({
    report_date: date,
    findings,
    impression,
    ...extra,
  });

  it.each([
    [
      'same date twice around an undated one: two reports in first-appearance order',
      [r('2024/01/05', '所見1', '', { author: '医師A' }), r(null, '所見2'), r('2024/01/05', '所見3', '', { author: '医師B' })],
      [
        { reportDate: '2024/01/05', findings: '所見1\n所見3', impression: '', author: '医師A', source: 'ocr' },
        { reportDate: '', findings: '所見2', impression: '', source: 'ocr' },
      ],
    ],
    [
      'undated reports share one key; empty parts add nothing',
      [r(null, '所見1', ''), r('', '', '印象2'), r(null, '所見3', '印象3')],
      [{ reportDate: '', findings: '所見1\n所見3', impression: '印象2\n印象3', source: 'ocr' }],
    ],
    [
      'different dates stay apart',
      [r('2024/01/05', '所見1'), r('2023/06/01', '所見2')],
      [
        { reportDate: '2024/01/05', findings: '所見1', impression: '', source: 'ocr' },
        { reportDate: '2023/06/01', findings: '所見2', impression: '', source: 'ocr' },
      ],
    ],
  ])('%s', async (_name, reports, expected) => {
    serviceAnswers({ reports });
    expect((await runOcr('AAAA', 'report')).reports).toEqual(expected);
  });
});

describe('extractReportText', () => {
  it('posts the report mode with the plain-text prompt', async () => {
    const sent = serviceAnswers({ text: '所見: なし' });
    await extractReportText('AAAA');
    expect(sent[0]!.body).toEqual({ image: 'AAAA', mode: 'report', prompt: REPORT_TEXT_PROMPT });
  });

  it.each([
    ['the text, trimmed', { text: '  所見: 異常なし\n', raw: 'other' }, '所見: 異常なし'],
    ['raw when there is no text', { raw: '印象: 著変なし ' }, '印象: 著変なし'],
    [
      'two reports as blocks, one report each, undated ones not merged',
      {
        reports: [
          { findings: '右肺結節', impression: '経過観察' },
          { findings: '', impression: '著変なし' },
        ],
      },
      '所見\n右肺結節\n\n印象\n経過観察\n\n---\n\n印象\n著変なし',
    ],
    ['a blank text falls back to the reports', { text: '   ', reports: [{ findings: '所見A' }] }, '所見\n所見A'],
    ['nothing read', { reports: [] }, ''],
    ['an answer that is not an object', 'plain', ''],
  ])('%s', async (_name, answer, expected) => {
    serviceAnswers(answer);
    expect(await extractReportText('AAAA')).toBe(expected);
  });
});

describe('fillEmptyFields', () => {
  it.each([
    [
      'fills only what is empty in the base',
      { id: '', name: '検証 花子', age: 0, modality: undefined },
      { id: 'P-1', name: '別人', age: 71, modality: 'CT' },
      { id: 'P-1', name: '検証 花子', age: 71, modality: 'CT' },
    ],
    [
      'empty values of the extracted record change nothing',
      { id: 'P-1', name: '' },
      { id: '', name: null, gender: false, age: 0 },
      { id: 'P-1', name: '' },
    ],
  ])('%s', (_name, base, extracted, expected) => {
    const copy = structuredClone(base);
    expect(fillEmptyFields<Record<string, unknown>>(base, extracted)).toEqual(expected);
    expect(base).toEqual(copy);
  });
});
