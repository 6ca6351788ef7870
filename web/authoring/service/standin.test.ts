// The report calls against the local stand-in of the service, over loopback: what the calls
// send is what the stand-in accepts, and what it answers maps into the records.
import { describe, expect, it } from 'vitest';
import { withStandin } from '../../test/standin';
import {
  createDoctorTemplate,
  fetchClinicalAssessment,
  fetchDoctorTemplateSchema,
  fetchDoctorTemplates,
  fetchIntegrationCapabilitiesResult,
  fetchPatient,
  fetchPatientReportsResult,
  fetchReportById,
  fetchReportQueue,
  finalizeReport,
  generateReport,
  proofreadReport,
  saveReportDraft,
  updateDoctorTemplate,
} from '.';
import { composeReportText } from './text';

const standin = withStandin();

describe('against the stand-in', () => {
  it('a typed id with a slash and a blank reaches its patient as one segment', async () => {
    await expect(fetchPatient('KV 2024/002')).resolves.toMatchObject({ id: 'KV 2024/002', name: '検証 三郎', bodyPart: '頭部' });
    await expect(fetchPatientReportsResult('KV 2024/002')).resolves.toEqual({ value: [], failed: false, error: null });
    const unknown = await fetchPatientReportsResult('NOPE');
    expect(unknown).toMatchObject({ value: [], failed: true });
  });

  it('from findings to a finalised report', async () => {
    const patient = await fetchPatient('P-0001');
    const generated = await generateReport({ patientId: patient.id!, findings: '右肺上葉に10mm大の結接', subMode: 'normal' });
    expect(generated.draft.findings).toBe('右肺上葉に10mm大の結節。');
    expect(generated.draft.impression).not.toBe('');
    expect(generated.corrections).toEqual([expect.objectContaining({ original: '結接', suggestion: '結節', type: 'warning' })]);

    const check = await proofreadReport('右肺に結接。リンパ腺腫大。', { patientGender: '女性' });
    expect(check.categoryChecks.typo.status).toBe('fail');
    expect(check.categoryChecks.medical_term.corrections[0]).toMatchObject({ id: 'issue_1', suggestion: 'リンパ節' });

    const assessment = await fetchClinicalAssessment({ reportDraft: `${generated.draft.findings}\n${generated.draft.impression}` });
    expect(assessment.results[0]).toMatchObject({ type: 'Lung-RADS', classification: '4A' });

    const saved = await saveReportDraft({
      patientId: patient.id!,
      patientName: patient.name!,
      findingsText: generated.draft.findings,
      conclusionText: generated.draft.impression,
      draftSource: 'desktop_editor',
      criteriaSourceId: null,
    });
    expect(saved.reportId).not.toBe('');
    await expect(fetchReportById(saved.reportId)).resolves.toMatchObject({ id: saved.reportId, report_type: 'standard', findings_text: generated.draft.findings });

    const reportText = composeReportText(generated.draft);
    const id = await finalizeReport({ reportText, patient, draftReportId: saved.reportId, reportSubMode: 'normal', assessmentResults: assessment.results });
    expect(id).toBe(saved.reportId);
    const queue = await fetchReportQueue();
    expect(queue[0]).toMatchObject({ id, status: 'finalized', patient_name: patient.name });
    const posted = standin.current.state.bodies.filter((b) => b.path === '/api/report/finalize').at(-1)!.body;
    expect(posted).toMatchObject({ report_text: reportText, patient_id: 'P-0001', part: '胸部', report_type: 'standard', assessment_rag_used: true });
  });

  it('templates: create, list, update, read back', async () => {
    const body = { name: '胸部CT（個人）', modality: 'CT', body: { template_name: '胸部CT', sections: [{ title: '肺', items: [{ label: '結節', type: 'text_input', default: 'なし' }] }] }, owner_level: 3 as const };
    const created = await createDoctorTemplate(body);
    expect(created.version).toBe(1);
    expect(await fetchDoctorTemplates()).toContainEqual({ id: created.id, display_name: body.name, modality: 'CT', version: 1, owner_level: 3 });
    await expect(updateDoctorTemplate(created.id, body)).resolves.toEqual({ version: 2 });
    await expect(fetchDoctorTemplateSchema(created.id)).resolves.toMatchObject({ schema: body.body, display_name: body.name });
    await expect(fetchIntegrationCapabilitiesResult()).resolves.toMatchObject({ value: { has_api: true, api_healthy: true }, failed: false });
  });
});
