// The report endpoints of the service: one function per call, all through the platform's REST
// helpers (base address, bearer token, time-outs, retries, error texts, refused sessions).
import { isRecord, str, apiGet, apiPost, apiPostForm, type PastReport, type Patient } from '../../platform';
import {
  PROOFREAD_CATEGORIES,
  capabilitiesFailureValue,
  fromGenerationCorrections,
  fromProofCorrection,
  resetIssueCounter,
  toCheckupCriterion,
  toClinicalAssessment,
  toDraftWire,
  toFinalizeWire,
  toGenerateReportWire,
  toInputTemplateResult,
  toIntegrationCapabilities,
  toPastReportHints,
  toPatient,
  toProofreadWire,
  toReportQueue,
  toStoredReport,
  toTriageResult,
  type CategoryCheck,
  type CheckupCriterion,
  type ClinicalAssessment,
  type Correction,
  type DraftSaveRequest,
  type DraftSaveResult,
  type FinalizeRequest,
  type GenerateReportRequest,
  type GenerateReportResult,
  type InputTemplateRequest,
  type InputTemplateResult,
  type IntegrationCapabilities,
  type NegativeFindingsRequest,
  type ParsedDocument,
  type PastReportHints,
  type PastReportHintsRequest,
  type ProofreadCategory,
  type ProofreadOptions,
  type ProofreadResult,
  type ReportQueueItem,
  type StoredReport,
  type TriageResult,
  type WireCorrection,
} from './records';
import { ONCE, idText, listOf, pathSegment, type Json } from './wire';
import { dedupeCorrections, filterCorrections, parseReportSections } from './text';
import { loaded, type Loaded } from './loaded';

export const LONG_TIMEOUT_MS = 90_000;
export const NEGATIVE_FINDINGS_TIMEOUT_MS = 60_000;

export { INVALID_ID_MESSAGE, pathSegment } from './wire';

// ---------------------------------------------------------------------------------------------
// Patients

export async function fetchPatient(id: string): Promise<Patient> {
  return toPatient(await apiGet(`/api/patient/${pathSegment(id)}`));
}

function toPastReports(answer: unknown): PastReport[] {
  // Reports of the hospital system were neither read from the screen nor typed; "manual" is
  // the record's word for "not from a screenshot".
  return listOf(answer).map((r) => ({
    reportDate: str(r.report_date),
    findings: str(r.findings),
    impression: str(r.impression),
    source: 'manual',
  }));
}

export const fetchPatientReportsResult = (id: string): Promise<Loaded<PastReport[]>> =>
  loaded(async () => toPastReports(await apiGet(`/api/patient/${pathSegment(id)}/reports`)), () => []);

/** Never fails: an empty list after any failure. */
export const fetchPatientReports = async (id: string): Promise<PastReport[]> => (await fetchPatientReportsResult(id)).value;

export async function fetchPastReportHints(request: PastReportHintsRequest): Promise<PastReportHints> {
  const body: Json = {};
  if (request.pastReportsText != null) body.past_reports_text = request.pastReportsText;
  if (request.name != null) body.name = request.name;
  if (request.age != null) body.age = request.age;
  if (request.gender != null) body.gender = request.gender;
  return toPastReportHints(await apiPost('/api/patient/past-report-hints', body, LONG_TIMEOUT_MS));
}

// ---------------------------------------------------------------------------------------------
// Generation and proofreading

export async function generateReport(request: GenerateReportRequest): Promise<GenerateReportResult> {
  const answer = await apiPost('/api/generate_report', toGenerateReportWire(request));
  const a = isRecord(answer) ? answer : {};
  return {
    reportId: '',
    draft: parseReportSections(str(a.content)),
    corrections: fromGenerationCorrections(a.corrections),
  };
}

/**
 * One category of the plain proofreading answer: filtered, mapped and folded corrections;
 * "fail" only when the service found issues and one of them survived. A category the answer
 * leaves out, or marks `status: "error"`, was not checked: it is "error", never a pass.
 */
export function readCategoryCheck(
  value: unknown,
  idPrefix: 'issue_' | 'stream_issue_' = 'issue_',
): CategoryCheck {
  if (!isRecord(value) || value.status === 'error') {
    return { status: 'error', corrections: [], summary: isRecord(value) ? str(value.summary) : '' };
  }
  const v = value;
  const wire = (Array.isArray(v.corrections) ? v.corrections : []).filter(isRecord) as WireCorrection[];
  const corrections = dedupeCorrections(filterCorrections(wire).map((c) => fromProofCorrection(c, idPrefix)));
  return {
    status: v.has_issues === true && corrections.length > 0 ? 'fail' : 'pass',
    corrections,
    summary: str(v.summary),
  };
}

/** All categories' corrections in the fixed order, folded once more across categories. */
export function collectIssues(checks: Partial<Record<ProofreadCategory, CategoryCheck>>): Correction[] {
  return dedupeCorrections(PROOFREAD_CATEGORIES.flatMap((c) => checks[c]?.corrections ?? []));
}

export async function proofreadReport(findingsText: string, options: ProofreadOptions = {}): Promise<ProofreadResult> {
  resetIssueCounter();
  const answer = await apiPost('/api/proofread/check-all', toProofreadWire(findingsText, options));
  const a = isRecord(answer) ? answer : {};
  const categoryChecks = {} as Record<ProofreadCategory, CategoryCheck>;
  for (const category of PROOFREAD_CATEGORIES) categoryChecks[category] = readCategoryCheck(a[category]);
  const issues = collectIssues(categoryChecks);
  return { issues, overallStatus: issues.length === 0 ? 'ok' : 'issues_found', categoryChecks };
}

// ---------------------------------------------------------------------------------------------
// Clinical assessment

export interface AssessmentInput {
  reportDraft: string;
  findingsText?: string;
}

const assessmentBody = ({ reportDraft, findingsText }: AssessmentInput): Json => ({
  report_draft: reportDraft,
  findings_text: findingsText ?? '',
  conclusion_text: '',
  exam_purpose: '',
});

export async function triageClinicalAssessment(input: AssessmentInput): Promise<TriageResult> {
  return toTriageResult(await apiPost('/api/clinical-assessment/triage', assessmentBody(input)));
}

export async function fetchClinicalAssessment(
  input: AssessmentInput & { skipTriage?: boolean; triageAssessments?: unknown[] },
): Promise<ClinicalAssessment> {
  const body = { ...assessmentBody(input), skip_triage: input.skipTriage ?? false } as Json;
  if (input.triageAssessments !== undefined) body.triage_assessments = input.triageAssessments;
  return toClinicalAssessment(await apiPost('/api/clinical-assessment', body));
}

// ---------------------------------------------------------------------------------------------
// Documents, negative findings, input templates

export async function parseDocument(file: Blob, split = true, fileName?: string): Promise<ParsedDocument> {
  const form = new FormData();
  if (fileName !== undefined) form.append('file', file, fileName);
  else form.append('file', file);
  form.append('split_reports', split ? 'true' : 'false');
  return (await apiPostForm<ParsedDocument>('/api/parse-document', form, LONG_TIMEOUT_MS)) as ParsedDocument;
}

export async function generateNegativeFindings(request: NegativeFindingsRequest): Promise<string[]> {
  const body: Json = {};
  if (request.examPurpose != null) body.exam_purpose = request.examPurpose;
  if (request.modality != null) body.modality = request.modality;
  if (request.bodyPart != null) body.body_part = request.bodyPart;
  body.current_findings = request.currentFindings ?? '';
  if (request.subMode != null) body.sub_mode = request.subMode;
  const answer = await apiPost('/api/generate-negative-findings', body, NEGATIVE_FINDINGS_TIMEOUT_MS);
  const items = isRecord(answer) ? answer.items : undefined;
  if (!Array.isArray(items)) return [];
  return items.filter((i): i is string => typeof i === 'string' && i.trim() !== '');
}

export async function generateInputTemplate(request: InputTemplateRequest): Promise<InputTemplateResult> {
  const answer = await apiPost('/api/generate-input-template', {
    past_report_text: request.pastReportText,
    past_report_date: request.pastReportDate,
    past_report_modality: request.pastReportModality,
    current_modality: request.currentModality,
    patient_context: request.patientContext,
  });
  return toInputTemplateResult(answer);
}

// ---------------------------------------------------------------------------------------------
// Checkup criteria and doctor templates

export const fetchCheckupCriteriaResult = (): Promise<Loaded<CheckupCriterion[]>> =>
  loaded(async () => listOf(await apiGet('/api/knowledge/checkup-criteria')).map(toCheckupCriterion), () => []);

/** Never fails: an empty list after any failure. */
export const fetchCheckupCriteria = async (): Promise<CheckupCriterion[]> => (await fetchCheckupCriteriaResult()).value;

// ---------------------------------------------------------------------------------------------
// Drafts, reports, finalisation

export const fetchReportQueueResult = (): Promise<Loaded<ReportQueueItem[]>> =>
  loaded(async () => toReportQueue(await apiGet('/api/reports/my-queue')), () => []);

/** Never fails: an empty list after any failure. */
export const fetchReportQueue = async (): Promise<ReportQueueItem[]> => (await fetchReportQueueResult()).value;

/** Not retried: a draft without an id is created anew by each request that arrives. */
export async function saveReportDraft(request: DraftSaveRequest): Promise<DraftSaveResult> {
  const a = await apiPost('/api/reports/draft', toDraftWire(request), ONCE);
  const r = isRecord(a) ? a : {};
  return { reportId: idText(r.report_id), updatedAt: str(r.updated_at) };
}

export const fetchReportByIdResult = (id: string): Promise<Loaded<StoredReport | null>> =>
  loaded(async () => toStoredReport(await apiGet(`/api/reports/${pathSegment(id)}`)), () => null);

/** Never fails: null after any failure. */
export const fetchReportById = async (id: string): Promise<StoredReport | null> => (await fetchReportByIdResult(id)).value;

/** Not retried: the service records a finalised report once per request. */
export async function finalizeReport(request: FinalizeRequest): Promise<string> {
  const a = await apiPost('/api/report/finalize', toFinalizeWire(request), ONCE);
  const r = isRecord(a) ? a : {};
  return idText(r.report_id);
}

// ---------------------------------------------------------------------------------------------
// Integration

export const fetchIntegrationCapabilitiesResult = (): Promise<Loaded<IntegrationCapabilities>> =>
  loaded(async () => {
    const answer = await apiGet('/api/integration/capabilities');
    if (!isRecord(answer)) throw new Error('capabilities: not an object');
    return toIntegrationCapabilities(answer);
  }, capabilitiesFailureValue);

/** Never fails: the failure value after any failure. */
export const fetchIntegrationCapabilities = async (): Promise<IntegrationCapabilities> =>
  (await fetchIntegrationCapabilitiesResult()).value;
