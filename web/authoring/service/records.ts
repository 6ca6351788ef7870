// Records of the report endpoints and their wire forms (snake_case on the wire, camelCase in
// the front end where the screens build the record themselves). Readers of answers never
// throw: a missing or mistyped field takes its record's default. The records are type aliases,
// not interfaces, so they also fit the app store's and the chat messages' open records.
import { isRecord, str, registerReset, type Patient, type SubMode, type WireChatMessage } from '../../platform';
import { cleanStructuredFindings } from './text';
import type { DoctorTemplateSchema, DoctorTemplateSummary } from '../../panels/template-schema';
import { idText, type Json } from './wire';
const num = (v: unknown, fallback: number): number => (typeof v === 'number' && Number.isFinite(v) ? v : fallback);
const list = (v: unknown): unknown[] => (Array.isArray(v) ? v : []);

// ---------------------------------------------------------------------------------------------
// Report text and generation

export type ReportDraft = {
  raw: string;
  findings: string;
  impression: string;
  /** Missing in drafts restored from a stored report. */
  judgmentBasis?: string;
};

export type ReportMode = 'create' | 'revise';

export type LesionVerdict = 'increased' | 'decreased' | 'stable' | 'new';

export type Lesion = {
  lesionId: string;
  organ?: string;
  location?: string;
  description?: string;
  sizePrevMm?: number | null;
  sizeCurrMm?: number | null;
  verdict?: LesionVerdict | string;
};

export type StructuredValue = string | number | unknown[];
export type StructuredFindings = Record<string, unknown>;

export type GenerateReportRequest = {
  patientId: string;
  mode?: ReportMode;
  findings: string;
  instruction?: string;
  examPurpose?: string;
  subMode?: SubMode;
  criteriaSourceId?: string | null;
  pastReportSummary?: string | null;
  structuredFindings?: StructuredFindings | null;
  freeText?: string;
  templateId?: string | null;
  lesions?: Lesion[];
};

const VERDICTS: Record<string, string> = { increased: '増大', decreased: '縮小', stable: '不変', new: '新出現' };

export const lesionVerdictText = (verdict: unknown): string =>
  (typeof verdict === 'string' && Object.hasOwn(VERDICTS, verdict) ? VERDICTS[verdict] : undefined) ?? '未入力';

/**
 * Change of size in whole percent, halves upward; null unless both sizes are non-zero numbers.
 * The quotient is first cut to nine decimals, so 12.5 computed as 12.4999999… still rounds up.
 */
export function lesionChangePct(prev: unknown, curr: unknown): number | null {
  if (typeof prev !== 'number' || typeof curr !== 'number') return null;
  if (!Number.isFinite(prev) || !Number.isFinite(curr) || prev === 0 || curr === 0) return null;
  const pct = Number((((curr - prev) / prev) * 100).toFixed(9));
  return Math.floor(pct + 0.5);
}

const sizeOrNull = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

export function toLesionWire(lesion: Lesion): Json {
  return {
    lesion_id: lesion.lesionId,
    organ: lesion.organ ?? '',
    location: lesion.location ?? '',
    description: lesion.description ?? '',
    size_prev_mm: sizeOrNull(lesion.sizePrevMm),
    size_curr_mm: sizeOrNull(lesion.sizeCurrMm),
    change_pct: lesionChangePct(lesion.sizePrevMm, lesion.sizeCurrMm),
    verdict: lesionVerdictText(lesion.verdict),
  };
}

/** The body of the generation endpoints, plain and streamed. */
export function toGenerateReportWire(request: GenerateReportRequest): Json {
  const body: Json = {
    patient_id: request.patientId ?? '',
    mode: request.mode ?? 'create',
    findings_text: request.findings,
  };
  if (request.instruction != null) body.instruction = request.instruction;
  if (request.examPurpose != null) body.exam_purpose = request.examPurpose;
  if (request.subMode === 'checkup') body.criteria_source_id = request.criteriaSourceId ?? null;
  if (request.pastReportSummary) body.past_report_summary = request.pastReportSummary;
  if (request.subMode === 'emergency' && request.structuredFindings) {
    body.structured_findings = cleanStructuredFindings(request.structuredFindings);
    body.free_text = (request.freeText ?? '').trim();
    if (request.templateId) body.template_id = request.templateId;
  }
  if (request.lesions && request.lesions.length > 0) body.lesions = request.lesions.map(toLesionWire);
  return body;
}

export type GenerateReportResult = {
  reportId: string;
  draft: ReportDraft;
  corrections: Correction[];
};

/** Usage figures of one model call; keys beyond the four named ones are kept as they came. */
export type TokenUsage = {
  model: string;
  prompt_tokens: number;
  completion_tokens: number;
  total_tokens: number;
  total_cost_usd: number;
  [key: string]: unknown;
};

/** null when the value is not an object at all. */
export function toTokenUsage(value: unknown): TokenUsage | null {
  if (!isRecord(value)) return null;
  return {
    ...value,
    model: str(value.model),
    prompt_tokens: num(value.prompt_tokens, 0),
    completion_tokens: num(value.completion_tokens, 0),
    total_tokens: num(value.total_tokens, 0),
    total_cost_usd: num(value.total_cost_usd, 0),
  };
}

// ---------------------------------------------------------------------------------------------
// Corrections and proofreading

export type Correction = {
  id: string;
  type: 'error' | 'warning';
  original: string;
  suggestion: string;
  reason?: string;
  applied: boolean;
};

/** A correction as the service sends it (generation or proofreading); any field may be missing. */
export type WireCorrection = {
  id?: unknown;
  original?: unknown;
  corrected?: unknown;
  reason?: unknown;
  explanation?: unknown;
  correction_type?: unknown;
};

export const PROOFREAD_CATEGORIES = ['patient_context', 'typo', 'medical_term', 'inconsistency'] as const;
export type ProofreadCategory = (typeof PROOFREAD_CATEGORIES)[number];

export type CategoryStatus = 'pass' | 'fail' | 'checking' | 'error';

export type CategoryCheck = {
  status: CategoryStatus;
  corrections: Correction[];
  summary: string;
};

export type ProofreadResult = {
  issues: Correction[];
  overallStatus: 'ok' | 'issues_found';
  categoryChecks: Record<ProofreadCategory, CategoryCheck>;
};

export type ProofreadOptions = {
  conclusionText?: string;
  examPurpose?: string;
  patientGender?: string | null;
  patientAge?: number | null;
};

export function toProofreadWire(findingsText: string, options: ProofreadOptions = {}): Json {
  return {
    findings_text: findingsText ?? '',
    conclusion_text: options.conclusionText ?? '',
    exam_purpose: options.examPurpose ?? '',
    patient_gender: options.patientGender ?? null,
    patient_age: options.patientAge ?? null,
  };
}

/**
 * A generation's correction. Generation corrections carry their own ids; one without gets
 * "correction_" and its place in the list, so two of them never share an id.
 */
export function fromGenerationCorrection(wire: WireCorrection, index: number): Correction {
  return {
    id: idText(wire.id) || `correction_${index + 1}`,
    type: 'warning',
    original: str(wire.original),
    suggestion: str(wire.corrected),
    reason: str(wire.reason),
    applied: false,
  };
}

export function fromGenerationCorrections(value: unknown): Correction[] {
  return list(value)
    .filter(isRecord)
    .map((c, i) => fromGenerationCorrection(c, i));
}

// One counter per window for proofreading ids without their own: back to 0 at the start of
// every proofreading call (plain or streamed), so ids run issue_1, issue_2 … within one check.
let issueCounter = 0;

export function resetIssueCounter(): void {
  issueCounter = 0;
}
registerReset(resetIssueCounter);

/** "issue_<n>" for the plain call, "stream_issue_<n>" for the stream. */
export function nextIssueId(prefix: 'issue_' | 'stream_issue_' = 'issue_'): string {
  issueCounter += 1;
  return `${prefix}${issueCounter}`;
}

export function fromProofCorrection(wire: WireCorrection, prefix: 'issue_' | 'stream_issue_' = 'issue_'): Correction {
  return {
    id: idText(wire.id) || nextIssueId(prefix),
    type: wire.correction_type === 'inconsistency' ? 'error' : 'warning',
    original: str(wire.original),
    suggestion: str(wire.corrected),
    reason: str(wire.explanation),
    applied: false,
  };
}

// ---------------------------------------------------------------------------------------------
// Clinical assessment

export type AssessmentEvidence = {
  finding: string;
  rule: string;
};

export type AssessmentResult = {
  type: string;
  classification: string;
  confidence?: string;
  evidence: AssessmentEvidence[];
  [key: string]: unknown;
};

export type TriageResult = {
  needed: boolean;
  assessments: unknown[];
  missing_data: unknown[];
};

export type ClinicalAssessment = {
  needed: boolean;
  results: AssessmentResult[];
  missing_data: unknown[];
  disclaimer: string;
};

export function toTriageResult(answer: unknown): TriageResult {
  const a = isRecord(answer) ? answer : {};
  return { needed: a.needed === true, assessments: list(a.assessments), missing_data: list(a.missing_data) };
}

function toAssessmentResult(r: Json): AssessmentResult {
  const result: AssessmentResult = {
    ...r,
    type: str(r.type),
    classification: str(r.classification),
    evidence: list(r.evidence)
      .filter(isRecord)
      .map((e) => ({ finding: str(e.finding), rule: str(e.rule) })),
  };
  if (typeof r.confidence === 'string') result.confidence = r.confidence;
  else delete result.confidence;
  return result;
}

export function toClinicalAssessment(answer: unknown): ClinicalAssessment {
  const a = isRecord(answer) ? answer : {};
  return {
    needed: a.needed === true,
    results: list(a.results).filter(isRecord).map(toAssessmentResult),
    missing_data: list(a.missing_data),
    disclaimer: str(a.disclaimer),
  };
}

// ---------------------------------------------------------------------------------------------
// Past-report hints, negative findings, input templates, documents

export type PastReportHints = {
  summary: string;
  readingPoints: string;
  fullText: string;
  /** Its inner form belongs to the hints panel. */
  structuredData: unknown;
};

export function toPastReportHints(answer: unknown): PastReportHints {
  const a = isRecord(answer) ? answer : {};
  return {
    summary: str(a.summary),
    readingPoints: str(a.reading_points),
    fullText: str(a.analysis) || str(a.hints),
    structuredData: a.structured_data ?? null,
  };
}

export type PastReportHintsRequest = {
  pastReportsText?: string;
  name?: string;
  age?: number;
  gender?: string;
};

export type NegativeFindingsRequest = {
  examPurpose?: string;
  modality?: string;
  bodyPart?: string;
  currentFindings?: string;
  subMode?: string;
};

export type InputTemplateRequest = {
  pastReportText: string;
  pastReportDate: string;
  pastReportModality: string;
  currentModality: string;
  patientContext: { age?: number; sex?: string; clinical_info?: string };
};

export type InputTemplateResult = {
  template_text: string;
  complement_summary: { input_required: number; [key: string]: unknown };
};

export function toInputTemplateResult(answer: unknown): InputTemplateResult {
  const a = isRecord(answer) ? answer : {};
  const summary = isRecord(a.complement_summary) ? a.complement_summary : {};
  return {
    template_text: str(a.template_text),
    complement_summary: { ...summary, input_required: num(summary.input_required, 0) },
  };
}

export type ParsedDocumentReport = {
  date: string;
  modality: string;
  text: string;
};

/** The parse answer unchanged; `reports` only when splitting was asked for. */
export type ParsedDocument = {
  text: string;
  page_count: number;
  reports?: ParsedDocumentReport[];
  [key: string]: unknown;
};

// ---------------------------------------------------------------------------------------------
// Templates and criteria

export type { DoctorTemplateSummary };

export type DoctorTemplateSchemaAnswer = {
  /** null when the answer holds no schema object (the template editor reports that). */
  schema: DoctorTemplateSchema | null;
  display_name: string;
};

export type CheckupCriterion = {
  id: string;
  title: string;
  /** 3 = personal, anything else = facility. */
  owner_level: number | null;
};

export function toCheckupCriterion(c: Json): CheckupCriterion {
  return { id: idText(c.id), title: str(c.title), owner_level: typeof c.owner_level === 'number' ? c.owner_level : null };
}

// ---------------------------------------------------------------------------------------------
// Integration

export type IntegrationCapabilities = {
  has_api: boolean;
  has_ocr: boolean;
  adapter_type: string | null;
  api_healthy: boolean;
};

/** What a failed capabilities call stands for: no hospital system, screenshots still work. */
export const capabilitiesFailureValue = (): IntegrationCapabilities => ({
  has_api: false,
  has_ocr: true,
  adapter_type: null,
  api_healthy: false,
});

export function toIntegrationCapabilities(answer: unknown): IntegrationCapabilities {
  if (!isRecord(answer)) return capabilitiesFailureValue();
  return {
    has_api: answer.has_api === true,
    has_ocr: answer.has_ocr === true,
    adapter_type: typeof answer.adapter_type === 'string' ? answer.adapter_type : null,
    api_healthy: answer.api_healthy === true,
  };
}

// ---------------------------------------------------------------------------------------------
// Drafts, stored reports, the queue, finalisation

export type DraftSaveRequest = {
  reportId?: string | null;
  patientId: string;
  patientName: string;
  findingsText: string;
  conclusionText: string;
  examPurpose?: string;
  aiDraft?: string;
  status?: string;
  reportType?: string;
  reportMode?: 'create' | 'check';
  draftSource?: 'desktop_chat' | 'desktop_editor' | '';
  clientMetadata?: Json;
  /** The stored-message form (`toStoredChatMessages`). */
  chatMessages?: WireChatMessage[];
  criteriaSourceId?: string | null;
};

export type DraftSaveResult = {
  reportId: string;
  updatedAt: string;
};

export function toDraftWire(r: DraftSaveRequest): Json {
  const body: Json = {};
  if (r.reportId) body.report_id = r.reportId;
  body.patient_id = r.patientId;
  body.patient_name = r.patientName;
  body.part = '';
  body.part_label = '';
  body.findings_text = r.findingsText;
  body.conclusion_text = r.conclusionText;
  body.exam_purpose = r.examPurpose ?? '';
  body.ai_draft = r.aiDraft ?? '';
  body.status = r.status ?? 'draft';
  body.report_type = !r.reportType || r.reportType === 'normal' ? 'standard' : r.reportType;
  body.report_mode = r.reportMode ?? 'create';
  if (r.draftSource) body.draft_source = r.draftSource;
  if (r.clientMetadata) body.client_metadata = r.clientMetadata;
  if (r.chatMessages) body.chat_messages = r.chatMessages;
  if (r.criteriaSourceId !== undefined) body.criteria_source_id = r.criteriaSourceId;
  return body;
}

export type StoredReport = {
  id: string;
  report_type?: 'standard' | 'checkup' | 'emergency' | string;
  report_mode?: 'create' | 'check' | string;
  criteria_source_id?: string | null;
  patient_id?: string;
  patient_name?: string;
  exam_purpose?: string;
  findings_text?: string;
  conclusion_text?: string;
  ai_draft?: string;
  chat_messages?: unknown;
  draft_source?: string;
  [key: string]: unknown;
};

/**
 * The patient a stored report names, as both work modes load it: id and name ('' when missing),
 * and the exam purpose only when the report has one, so a loaded draft never claims an empty one.
 */
export function patientOfReport(report: Pick<StoredReport, 'patient_id' | 'patient_name' | 'exam_purpose'>): Patient {
  return {
    id: str(report.patient_id),
    name: str(report.patient_name),
    ...(typeof report.exam_purpose === 'string' ? { clinicalInfo: report.exam_purpose } : {}),
  };
}

/** null when the answer is not a report object. */
export function toStoredReport(answer: unknown): StoredReport | null {
  if (!isRecord(answer)) return null;
  return { ...answer, id: idText(answer.id) };
}

export type ReportQueueItem = {
  id: string;
  patient_name?: string;
  patient_id?: string;
  status?: 'draft' | 'finalized' | string;
  report_type?: string;
  updated_at?: string;
  draft_source?: string;
  part_display?: string;
  part?: string;
  summary?: string;
  [key: string]: unknown;
};

export function toReportQueue(answer: unknown): ReportQueueItem[] {
  if (!isRecord(answer)) return [];
  return list(answer.items)
    .filter(isRecord)
    .map((item) => ({ ...item, id: idText(item.id) }));
}

export type FinalizeRequest = {
  reportText: string;
  patient: Patient | null;
  criteriaSourceId?: string | null;
  draftReportId?: string | null;
  reportSubMode?: SubMode | string;
  assessmentResults?: unknown[];
  assessmentRagUsed?: boolean;
};

const reportTypeOf = (subMode: unknown): string =>
  subMode === 'checkup' ? 'checkup' : subMode === 'emergency' ? 'emergency' : 'standard';

export function toFinalizeWire(r: FinalizeRequest): Json {
  const p = r.patient;
  return {
    report_text: r.reportText,
    patient_id: p?.id ?? '',
    patient_name: p?.name ?? '',
    part: p?.bodyPart ?? '',
    part_label: p?.bodyPart ?? '',
    exam_purpose: p?.clinicalInfo ?? '',
    criteria_source_id: r.criteriaSourceId ?? null,
    draft_report_id: r.draftReportId ?? null,
    report_mode: 'create',
    report_type: reportTypeOf(r.reportSubMode),
    assessment_results: r.assessmentResults ?? [],
    assessment_rag_used: r.assessmentRagUsed ?? true,
  };
}

// ---------------------------------------------------------------------------------------------
// Patients

const PATIENT_FIELDS: ReadonlyArray<[keyof Patient, string]> = [
  ['id', 'id'],
  ['name', 'name'],
  ['birthDate', 'birth_date'],
  ['gender', 'gender'],
  ['studyDate', 'study_date'],
  ['modality', 'modality'],
  ['bodyPart', 'body_part'],
  ['requestingDept', 'requesting_dept'],
  ['requestingDoctor', 'requesting_doctor'],
];

/** The hospital system's patient; no exam purpose and no age come from there. */
export function toPatient(answer: unknown): Patient {
  const a = isRecord(answer) ? answer : {};
  const patient: Patient = {};
  for (const [field, wire] of PATIENT_FIELDS) {
    const value = field === 'id' ? idText(a[wire]) : str(a[wire]);
    if (value !== '') (patient as Record<string, string>)[field] = value;
  }
  return patient;
}
