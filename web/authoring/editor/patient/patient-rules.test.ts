// @vitest-environment node
import { report } from '../../../test/editor-patient-service';
import { describe, expect, it } from 'vitest';
import { templateRequestFor } from './generation';
import { appendNewReports, basicsSummary, isDifferentPatient, isWellFormedDate, newestFirst, reportPreview, reportText } from './patient-rules';


describe('patient pane rules', () => {
  it.each([
    ['2024/01/05', true],
    ['2024-01-05', true],
    ['20240105', true],
    ['2024/1/5', false],
    ['2024/01/5', false],
    ['R6/1/5', false],
    ['2024/01/05 10:00', false],
  ])('the date %s is well-formed: %s', (date, ok) => {
    expect(isWellFormedDate(date)).toBe(ok);
  });

  it('sorts by date as a date, not as text; undated last, same days in their order', () => {
    // As text, 2024/2/1 would come before 2024/10/1 and 2024-01-05 after 2024/01/04.
    const list = [report('2024/2/1', 'a'), report('', 'b'), report('2024/10/1', 'c'), report('2024-01-05', 'd'), report('2024/01/04', 'e'), report('20240104', 'f')];
    expect(newestFirst(list).map((r) => r.findings)).toEqual(['c', 'a', 'd', 'e', 'f', 'b']);
  });

  it('asks the template for the newest report by date, with its modality and "auto" without any date', () => {
    const form = { modality: 'CT', gender: '男性', clinicalInfo: '咳嗽' };
    const request = templateRequestFor(
      [report('2024/2/1', '旧', { modality: 'MRI' }), report('2024/10/1', '新', { modality: 'CT' })],
      [{ fileName: 'a.pdf', pageCount: 1, text: 'まとめ', expanded: false }],
      form,
    );
    expect(request).toEqual({
      pastReportText: '[2024/10/1 CT]\n新\n---\n[2024/2/1 MRI]\n旧\n---\nまとめ',
      pastReportDate: '2024/10/1',
      pastReportModality: 'CT',
      currentModality: 'CT',
      patientContext: { sex: '男性', clinical_info: '咳嗽' },
    });
    expect(templateRequestFor([report('', '所見')], [], { age: 70 })).toMatchObject({
      pastReportText: '所見',
      pastReportDate: 'auto',
      patientContext: { age: 70, sex: '', clinical_info: '' },
    });
    expect(templateRequestFor([], [{ fileName: 'a.pdf', pageCount: 1, text: '  ', expanded: false }], {})).toBeNull();
  });

  it.each([
    ['different ids', { id: 'P1', name: '山田' }, { id: 'P2', name: '山田' }, true],
    ['same id, name spelt otherwise', { id: 'P1', name: '山田太郎' }, { id: 'P1', name: '山田 花子' }, false],
    ['no ids, different names (a reading tells no identity)', { name: '山田太郎' }, { name: '佐藤花子' }, false],
    ['one id missing, different names', { id: 'P1', name: '山田太郎' }, { name: '佐藤花子' }, false],
    ['no ids, names apart only by spacing', { name: '山田太郎' }, { name: '山田　太郎' }, false],
    ['nothing to tell', { id: '', name: '' }, { id: 'P2', name: '佐藤' }, false],
    ['no patient yet', null, { id: 'P2' }, false],
  ])('%s: someone else = %s', (_case, current, next, different) => {
    expect(isDifferentPatient(current, next)).toBe(different);
  });

  it('appends only reports the list does not hold: same day (in any spelling) and same text', () => {
    const current = [report('2024/01/05', '肝嚢胞'), report('', '')];
    const merged = appendNewReports(current, [
      report('2024/1/5', '肝嚢胞 '),
      report('2024/01/05', '肝嚢胞、増大なし'),
      report('2023/06/01', '肝嚢胞'),
      report('2023/06/01', '肝嚢胞'),
      report('', ''),
    ]);
    expect(merged.map((r) => [r.reportDate, r.findings])).toEqual([
      ['2024/01/05', '肝嚢胞'],
      ['', ''],
      ['2024/01/05', '肝嚢胞、増大なし'],
      ['2023/06/01', '肝嚢胞'],
      ['', ''],
    ]);
  });

  it('shows findings and impression apart by a blank line, and a 40-character preview', () => {
    expect(reportText({ ...report('', '所見  \n'), impression: '印象' })).toBe('所見\n\n印象');
    expect(reportText({ ...report('', ''), impression: '印象' })).toBe('印象');
    const long = 'あ'.repeat(38);
    expect(reportPreview({ ...report('', long), impression: '印象' })).toBe(`${long} /...`);
    expect(reportPreview(report('', '短い'))).toBe('短い');
  });

  it.each([
    [{ id: 'P1', name: '山田', age: 70, gender: '男性', modality: 'CT' }, 'ID: P1 / 山田 / 70歳 / 男性 / CT'],
    [{ name: '山田', clinicalInfo: '咳' }, '山田'],
    [{ id: '', name: '' }, '基本情報が未入力です（クリックで入力）'],
  ])('summarises the folded basics of %o as %s', (p, summary) => {
    expect(basicsSummary(p)).toBe(summary);
  });
});
