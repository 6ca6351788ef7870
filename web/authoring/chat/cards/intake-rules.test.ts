// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { PastReport } from '../../../platform';
import { movePatientToPurpose, movePurposeToPatient, movePurposeToReport, moveReportToPurpose } from './patient-moves';

const report = (findings: string, impression = ''): PastReport => ({ reportDate: '2024/01/01', findings, impression, source: 'ocr' });

describe('moving the blocks of an auto-categorised capture', () => {
  it('patient details to the purpose: the four fields joined, and a purpose already there is kept', () => {
    const moved = movePatientToPurpose({
      patient: { id: '123', name: '山田', gender: 'M', modality: 'CT', clinicalInfo: '腹痛' },
      pastReports: [],
    });
    expect(moved.patient).toEqual({ id: '', name: '', birthDate: '', gender: '', modality: 'CT', clinicalInfo: '腹痛\n山田 / 123 / M' });
    const fresh = movePatientToPurpose({ patient: { name: '山田', birthDate: '1960/01/01' }, pastReports: [] });
    expect(fresh.patient.clinicalInfo).toBe('山田 / 1960/01/01');
    // Nothing to move leaves the purpose alone.
    const nothing = { patient: { clinicalInfo: '腹痛' }, pastReports: [] };
    expect(movePatientToPurpose(nothing)).toBe(nothing);
  });

  it('purpose to the patient: becomes the name only when there is none, else stays the purpose', () => {
    expect(movePurposeToPatient({ patient: { clinicalInfo: '佐藤花子' }, pastReports: [] }).patient).toEqual({ name: '佐藤花子', clinicalInfo: '' });
    const named = { patient: { name: '山田', clinicalInfo: '頭痛精査' }, pastReports: [] };
    expect(movePurposeToPatient(named).patient).toEqual({ name: '山田', clinicalInfo: '頭痛精査' });
  });

  it('purpose to the past reports: an undated manual-dated report; and back', () => {
    const moved = movePurposeToReport({ patient: { clinicalInfo: '前回CT: 結節 5mm' }, pastReports: [report('既存')] });
    expect(moved.patient.clinicalInfo).toBe('');
    expect(moved.pastReports[1]).toEqual({ reportDate: '', dateSource: 'manual', findings: '前回CT: 結節 5mm', impression: '', source: 'ocr' });
    const back = moveReportToPurpose({ patient: { clinicalInfo: '腹痛' }, pastReports: [report('所見A', '印象B'), report('残る')] }, 0);
    expect(back.patient.clinicalInfo).toBe('腹痛\n所見A\n印象B');
    expect(back.pastReports.map((r) => r.findings)).toEqual(['残る']);
  });
});
