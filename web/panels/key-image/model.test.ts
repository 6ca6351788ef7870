// @vitest-environment node
// The panel's text rules and the context it sends, over small fixtures.
import { describe, expect, it } from 'vitest';
import {
  buildContext,
  emptyLesion,
  flattenImages,
  imageSignature,
  nextLesionId,
  normalizeFindings,
  pngNameFor,
  prefillContext,
  splitSections,
  type KeyImageEntry,
  type KeyImageLesion,
} from './model';

const img = (id: string, extra: Partial<KeyImageEntry> = {}): KeyImageEntry => ({
  id,
  file: new File(['x'], `${id}.png`, { type: 'image/png' }),
  previewUrl: `blob:${id}`,
  source: 'file',
  addedAt: 0,
  ...extra,
});
const lesion = (id: string, images: KeyImageEntry[], fields: Partial<KeyImageLesion> = {}): KeyImageLesion => ({
  ...emptyLesion(id),
  images,
  ...fields,
});

describe('findings text', () => {
  it.each([
    ['CRLF, trailing blanks and blank lines', ' 所見A  \r\n\r\n\t所見B\t\n\n\n', '所見A\n\t所見B'],
    ['already clean', '結節あり', '結節あり'],
    ['only white space', ' \n\n ', ''],
  ])('normalises %s', (_name, raw, expected) => {
    expect(normalizeFindings(raw)).toBe(expected);
  });

  it.each<[string, string, ReturnType<typeof splitSections>]>([
    ['no heading', '肝に腫瘤なし。', null],
    [
      'a lesion and the overall section',
      normalizeFindings('【病変1】\n結節あり\n\n【統合所見】\n経過観察'),
      { lesions: [{ heading: '【病変1】', body: '結節あり' }], overall: '経過観察' },
    ],
    [
      'headings with blanks and names, text before the first dropped',
      '前置き\n【 病変 2：右肺結節】\nA\n【病変3】\n【統合所見 まとめ】\nB',
      {
        lesions: [
          { heading: '【 病変 2：右肺結節】', body: 'A' },
          { heading: '【病変3】', body: '' },
        ],
        overall: 'B',
      },
    ],
    ['the last overall heading wins', '【統合所見】\nX\n【統合所見】\nY', { lesions: [], overall: 'Y' }],
    ['a lesion heading needs its number', '【病変】\nA', null],
  ])('splits %s', (_name, text, expected) => {
    expect(splitSections(text)).toEqual(expected);
  });
});

describe('grouping', () => {
  it('flattens lesions in display order, then the general images; the signature ignores the order', () => {
    const lesions = [lesion('L2', [img('b'), img('c')]), lesion('L1', [img('a')])];
    const flat = flattenImages(lesions, [img('g')]);
    expect(flat.map((f) => `${f.target}:${f.image.id}`)).toEqual(['L2:b', 'L2:c', 'L1:a', 'general:g']);
    expect(imageSignature(flat)).toBe(imageSignature(flattenImages([...lesions].reverse(), [img('g')])));
    expect(imageSignature(flat)).not.toBe(imageSignature(flattenImages(lesions, [])));
  });

  it.each([
    [['L1'], 'L2'],
    [['L2', 'L3'], 'L1'],
    [['L1', 'L3'], 'L2'],
  ])('a new lesion after %j is %s', (ids, next) => {
    expect(nextLesionId(ids.map((id) => emptyLesion(id)))).toBe(next);
  });

  it.each([
    ['scan.bmp', 'scan.png'],
    ['SCAN.BMP', 'SCAN.png'],
    ['a.bmp.bmp', 'a.bmp.png'],
  ])('names the PNG of %s %s', (bmp, png) => {
    expect(pngNameFor(bmp)).toBe(png);
  });
});

describe('context', () => {
  it('indexes images in upload order, keeps lesions without images, leaves out what is empty', () => {
    const lesions = [
      lesion('L2', [img('b', { sequenceOrPhase: 'T2WI' }), img('c')], { name: '腫瘤', location: '肝S8', memo: '' }),
      lesion('L1', []),
    ];
    const ctx = buildContext(lesions, [img('g')], 'MRI', null, { age: ' 67 ', sex: 'X', memo: '  ', history: '高血圧' });
    expect(ctx).toEqual({
      modality: 'MRI',
      body_part: null,
      patient_context: { age: '67', history: '高血圧' },
      lesions: [
        {
          lesion_id: 'L2',
          name: '腫瘤',
          location: '肝S8',
          memo: '',
          images: [{ image_index: 0, sequence_or_phase: 'T2WI' }, { image_index: 1 }],
        },
        { lesion_id: 'L1', name: '', location: '', memo: '', images: [] },
      ],
      general_images: [{ image_index: 2 }],
    });
    const bare = buildContext([lesion('L1', [img('a')])], [], null, null, { sex: 'F', age: '' });
    expect(bare.patient_context).toEqual({ sex: 'F' });
    expect('general_images' in bare).toBe(false);
    expect('patient_context' in buildContext([lesion('L1', [])], [], null, null, { sex: '' })).toBe(false);
  });

  it.each<[string, unknown, unknown]>([
    ['nothing', {}, null],
    [
      'patient and first past report',
      {
        patient: { age: 67, gender: '男性', clinicalInfo: '  術後フォロー ' },
        pastReports: [
          { reportDate: '2024/01/05', findings: '結節あり。', impression: ' ' },
          { reportDate: '2023/01/01', findings: '古い', impression: '' },
        ],
      },
      { age: '67', sex: 'M', exam_purpose: '術後フォロー', prior_report: '[2024/01/05] 結節あり。' },
    ],
    ['gender F, report without date', { patient: { gender: 'F' }, pastReports: [{ findings: 'A', impression: 'B' }] }, { sex: 'F', prior_report: 'A\nB' }],
    ['blank values and a dated empty report', { patient: { age: ' ', gender: 'その他', clinicalInfo: '' }, pastReports: [{ reportDate: '2024/01/05' }] }, null],
  ])('prefills from %s', (_name, data, expected) => {
    expect(prefillContext(data as never)).toEqual(expected);
  });
});
