// Report creation: the sub-mode's preparation, the findings step, the streamed generation with
// its proofreading notes, the style manual, the clinical assessment and the input template.
import { frameBatch, useSettingsStore, type PastReport, type Patient, type SubMode } from '../../../../platform';
import { normaliseDoctorTemplate } from '../../../../panels/template-schema';
import {
  composeReportText,
  parseReportSections,
  structuredFindingsToText,
  useTemplateFillStore,
  type ClinicalAssessment,
  type Correction,
  type GenerateReportRequest,
  type ProofreadResult,
  type ReportDraft,
} from '../../../service';
import type { FlowContext } from '../context';
import { ServiceFailure, StreamCutOff, completedGeneration, doctorFailure, generationFailure, type GenerationTally } from '../../../service';
import { keepForRetry } from '../retry';
import { BR, caption, escapeHtml, framedBlock, MODE_TAGS, modeTag, note, strong } from '../messages';
import { STEPS } from '../steps';
import {
  emptyDraft,
  pastReportsHintText,
  pastReportsTemplateText,
  schemaDefaults,
  styledDraft,
  templatePatientContext,
  toDraft,
} from './draft-text';
import { draftChoices, offerPatientSources } from './choices';

/** The store and messages hold report records without reading them. */
type AuthoringRecord = Record<string, unknown>;

const FINDINGS_PROMPT = `所見を入力してください（キーワードでもOK）。${BR}${note('※音声入力の誤りは自動で補正されます。')}`;
const STYLING = 'マニュアルに基づいてスタイルを調整中...';
const EMPTY_GENERATION = '生成結果が空でした。所見を確かめて、もう一度送信してください。';

// ---------------------------------------------------------------------------------------------
// Sub-mode, criteria, emergency template

export async function selectSubMode(ctx: FlowContext, subMode: SubMode): Promise<void> {
  const cards = ctx.latest((m) => m.submodeCards !== undefined);
  if (cards) ctx.update(cards.id, { selectedSubmode: subMode });
  ctx.doctor(MODE_TAGS[subMode].label);
  ctx.app.setSubMode(subMode);
  ctx.app.setReportStartTime(Date.now());

  if (subMode === 'checkup') {
    ctx.step(STEPS.createCriteria);
    const id = ctx.agent(`${modeTag('checkup')}${BR}判定基準を設定します。読み込み中...`);
    ctx.setPhase('criteria_select');
    ctx.loading(true);
    const criteria = await ctx.api.fetchCheckupCriteria();
    ctx.loading(false);
    ctx.update(id, {
      content: `${modeTag('checkup')}${BR}判定基準を設定してください：`,
      criteriaSelect: {
        items: criteria.map((c) => ({ id: c.id, title: c.title, ownerLevel: c.owner_level === null ? '' : String(c.owner_level) })),
        confirmed: false,
      },
    });
    if (criteria.length === 0) {
      ctx.app.setCriteriaSourceId(null);
      ctx.step(STEPS.createPatientAfterCriteria);
      await offerPatientSources(ctx, 'checkup');
    }
    return;
  }

  if (subMode === 'emergency') {
    ctx.step(STEPS.createTemplate);
    const id = ctx.agent(`${modeTag('emergency')}${BR}検査テンプレートを選択してください。読み込み中...`);
    ctx.setPhase('template_select');
    ctx.loading(true);
    let templates;
    try {
      templates = await ctx.api.fetchDoctorTemplates();
    } catch {
      ctx.loading(false);
      ctx.agent('テンプレート一覧の取得に失敗しました。患者情報取得に進みます。');
      ctx.step(STEPS.createPatientAfterCriteria);
      await offerPatientSources(ctx, 'emergency');
      return;
    }
    ctx.loading(false);
    ctx.update(id, {
      content: `${modeTag('emergency')}${BR}検査テンプレートを選択してください：`,
      templateSelect: { templates: templates as unknown as AuthoringRecord[], confirmed: false },
    });
    if (templates.length === 0) {
      ctx.step(STEPS.createPatientAfterCriteria);
      await offerPatientSources(ctx, 'emergency');
    }
    return;
  }

  ctx.step(STEPS.createPatient);
  await offerPatientSources(ctx, 'normal');
}

export async function confirmCriteria(ctx: FlowContext, criteriaId: string): Promise<void> {
  ctx.app.setCriteriaSourceId(criteriaId);
  const card = ctx.latest((m) => m.criteriaSelect !== undefined);
  const title = card?.criteriaSelect?.items.find((c) => c.id === criteriaId)?.title ?? '';
  if (card?.criteriaSelect) ctx.update(card.id, { criteriaSelect: { ...card.criteriaSelect, selectedId: criteriaId, confirmed: true } });
  ctx.doctor(`判定基準：${title}`);
  ctx.step(STEPS.createPatientAfterCriteria);
  await offerPatientSources(ctx, 'checkup');
}

export async function confirmTemplate(ctx: FlowContext, templateId: string): Promise<void> {
  ctx.app.setEmergencyTemplateId(templateId);
  const card = ctx.latest((m) => m.templateSelect !== undefined);
  const summary = card?.templateSelect?.templates.find((t) => String(t.id) === templateId);
  if (card?.templateSelect) ctx.update(card.id, { templateSelect: { ...card.templateSelect, selectedId: templateId, confirmed: true } });
  ctx.doctor(`テンプレート：${typeof summary?.display_name === 'string' ? summary.display_name : ''}`);
  ctx.loading(true);
  try {
    const answer = await ctx.api.fetchDoctorTemplateSchema(templateId);
    // An answer without a schema cannot give a form: it fails like an unreachable service.
    if (!answer.schema) throw new Error('no schema');
    const schema = normaliseDoctorTemplate(answer.schema, answer.display_name);
    ctx.app.setEmergencyTemplateSchema(schema as unknown as AuthoringRecord);
    ctx.app.setStructuredFindings(schemaDefaults(schema));
  } catch {
    ctx.loading(false);
    ctx.agent('テンプレートスキーマの取得に失敗しました。');
    return;
  }
  ctx.loading(false);
  ctx.step(STEPS.createPatientAfterTemplate);
  await offerPatientSources(ctx, 'emergency');
}

// ---------------------------------------------------------------------------------------------
// Findings

/** After the patient is confirmed or skipped: the structured form or the findings prompt. */
export async function enterFindingsStep(ctx: FlowContext, patient: Patient, pastReports: PastReport[]): Promise<void> {
  const s = ctx.state();
  if (s.subMode === 'emergency' && s.emergencyTemplateSchema) {
    ctx.step(STEPS.createStructured);
    ctx.agent('構造化入力フォームに所見を入力してください：', {
      structuredForm: { schema: s.emergencyTemplateSchema, findings: s.structuredFindings, freeText: s.emergencyFreeText, confirmed: false },
    });
    ctx.setPhase('structured_input');
    return;
  }
  ctx.step(STEPS.createFindings);

  let analysis = '';
  if (pastReports.length > 0) {
    ctx.loading(true);
    try {
      const hints = await ctx.api.fetchPastReportHints({
        pastReportsText: pastReportsHintText(pastReports),
        name: patient.name,
        gender: patient.gender,
      });
      analysis = hints.fullText;
      ctx.app.setPastReportSummary(hints.summary);
    } catch {
      // The findings prompt comes without the analysis.
    }
    ctx.loading(false);
  }

  let content = '';
  if (analysis.trim() !== '') content += caption('📋 過去レポート分析：') + framedBlock(analysis);
  if (patient.clinicalInfo) content += `${caption('検査目的：')}<div>${escapeHtml(patient.clinicalInfo)}</div>`;
  ctx.agent(content + FINDINGS_PROMPT);
  ctx.setPhase('findings_input');
}

export async function submitStructuredFindings(
  ctx: FlowContext,
  findings: Record<string, string | number | string[]>,
  freeText: string,
): Promise<void> {
  ctx.app.setStructuredFindings(findings);
  ctx.app.setEmergencyFreeText(freeText);
  const text = structuredFindingsToText(findings, freeText);
  if (text.trim() === '') {
    ctx.agent('有効な所見がありません。未選択・未記入だけでは送信できません。');
    return;
  }
  const form = ctx.latest((m) => m.structuredForm !== undefined && m.structuredForm.confirmed !== true);
  if (form?.structuredForm) ctx.update(form.id, { structuredForm: { ...form.structuredForm, findings, freeText, confirmed: true } });
  ctx.doctor('🚀 構造化入力を送信');
  ctx.app.setFindingsInput(text.trim());
  await generate(ctx, text);
}

/** Typed findings in findings_input. */
export async function generateFromFindings(ctx: FlowContext, text: string): Promise<void> {
  ctx.doctor(text);
  ctx.app.setFindingsInput(text);
  await generate(ctx, text);
}

// ---------------------------------------------------------------------------------------------
// Generation

export interface StreamOutcome {
  /** The report text: the complete event's (the tokens' when it came empty). */
  content: string;
  corrections: Correction[] | null;
}

/** What the doctor reads on a draft that a stream cut off: it is not a report to confirm. */
export const CUT_DRAFT_NOTE = '草案は途中までのため、このままでは確定できません。';

/**
 * Reads one generation stream into the draft message. Ends early, quietly, once the context
 * is stale (the stream's fetch is aborted with the epoch). Only the service's completion makes
 * a draft: a stream that ends without it, or breaks off after some text, fails with
 * `StreamCutOff` holding what arrived; a stream that gives no text at all fails too.
 */
export async function readGeneration(
  ctx: FlowContext,
  request: GenerateReportRequest,
  messageId: string,
  { takeCorrections }: { takeCorrections: boolean },
): Promise<StreamOutcome | null> {
  const tally: GenerationTally = { tokens: '', complete: null };
  let corrections: Correction[] | null = null;
  // One store write per frame however fast the tokens come (the other events write nothing);
  // a stream cut off leaves every token it brought (a stale context's writes are dropped).
  const batch = frameBatch((text) => ctx.app.appendStreamToken(messageId, text));
  try {
    for await (const event of ctx.stream((signal) => ctx.api.streamGenerateReport(request, { signal }))) {
      if (!ctx.live()) return null;
      if (event.type === 'token') {
        tally.tokens += event.text;
        batch.push(event.text);
      } else if (event.type === 'corrections') {
        if (takeCorrections) corrections = event.corrections;
      } else if (event.type === 'complete') {
        tally.complete = event.content;
      } else if (event.type === 'error') {
        throw new ServiceFailure(event.error);
      }
    }
    // The finished draft replaces the streamed text whole: the last tokens are not written
    // first, in a commit of their own before the one that shows the draft.
    batch.drop();
  } catch (e) {
    if (!ctx.live()) return null;
    throw generationFailure(tally, e);
  } finally {
    batch.flush();
  }
  if (!ctx.live()) return null;
  // The finished draft follows at once, in the one commit after the last bytes, so the frame
  // after them paints it (the card lays out only what is in view of it).
  if (tally.complete === null && tally.tokens.trim() === '') throw new Error(EMPTY_GENERATION);
  const content = completedGeneration(tally);
  if (content.trim() === '') throw new Error(EMPTY_GENERATION);
  return { content, corrections };
}

/**
 * The draft message of a generation that a stream cut off: what arrived stays to be read, with
 * why it stopped, and nothing on it confirms it.
 */
export function showCutDraft(ctx: FlowContext, messageId: string, cut: StreamCutOff, lead: string, retry: string): void {
  const reason = escapeHtml(doctorFailure('report generation', cut));
  ctx.update(messageId, {
    content: `${lead}${reason}${BR}${CUT_DRAFT_NOTE}${retry}`,
    reportDraft: toDraft(parseReportSections(cut.partial)),
    draftEditable: false,
    streaming: false,
    choices: undefined,
  });
}

/** The generation of this flow: from typed findings, or from the structured form (emergency). */
async function generate(ctx: FlowContext, text: string): Promise<void> {
  const emergency = ctx.state().subMode === 'emergency';
  ctx.loading(true);
  try {
    ctx.step(STEPS.createDraft);
    const s = ctx.state();
    const patient = s.patient;
    if (!patient) return;
    // The last draft's assessment must not be sent with this one.
    ctx.app.setAssessmentResult(null);
    const id = ctx.agent('レポート草案を生成しています…', { reportDraft: emptyDraft(), streaming: true });
    const request: GenerateReportRequest = {
      patientId: patient.id ?? '',
      subMode: s.subMode,
      findings: text,
      examPurpose: patient.clinicalInfo,
      criteriaSourceId: s.criteriaSourceId,
      pastReportSummary: s.pastReportSummary,
    };
    if (emergency) {
      request.structuredFindings = s.structuredFindings;
      request.freeText = s.emergencyFreeText;
      request.templateId = s.emergencyTemplateId;
    }
    try {
      // The emergency report is generated directly: it carries no proofreading notes.
      const outcome = await readGeneration(ctx, request, id, { takeCorrections: !emergency });
      if (!outcome) return;
      const draft = toDraft(parseReportSections(outcome.content));
      ctx.app.setDraft(draft);
      const issues = outcome.corrections ?? [];
      const proofread: ProofreadResult | null =
        issues.length > 0 ? ({ issues, overallStatus: 'issues_found' } as unknown as ProofreadResult) : null;
      ctx.app.setProofreadResult(proofread as unknown as AuthoringRecord | null);
      const autoApply = useSettingsStore.getState().settings.styleManualAutoApply;
      ctx.update(id, {
        content: proofread ? 'レポート草案を生成しました。校正チェックで指摘があります：' : 'レポート草案を生成しました：',
        reportDraft: draft,
        draftEditable: true,
        streaming: false,
        ...(proofread ? { proofread: proofread as unknown as AuthoringRecord, proofreadEditable: true } : {}),
        choices: draftChoices({ withCorrections: proofread !== null, offerManual: Boolean(s.selectedManualId) && !autoApply }),
      });
      if (autoApply) await applyStyleManualTo(ctx, id, draft);
      void runClinicalAssessment(ctx, id, draft, text);
      ctx.setPhase('draft_review');
    } catch (e) {
      if (e instanceof StreamCutOff) {
        showCutDraft(ctx, id, e, '草案の生成が途中で止まりました: ', keepForRetry(ctx, text, '所見'));
        ctx.setPhase('findings_input');
        return;
      }
      const reason = escapeHtml(doctorFailure('report generation', e));
      ctx.update(id, {
        content: `${emergency ? '草案生成に失敗しました: ' : 'エラーが発生しました: '}${reason}${keepForRetry(ctx, text, '所見')}`,
        reportDraft: undefined,
        streaming: false,
      });
      ctx.setPhase('findings_input');
    }
  } finally {
    ctx.loading(false);
  }
}

// ---------------------------------------------------------------------------------------------
// Style manual and clinical assessment

export type ManualOutcome = 'skipped' | 'unchanged' | 'applied' | 'failed';

/**
 * Applies the chosen style manual to the draft and shows the result on the message. The
 * headed report is sent, so the changes listed are the changes in the report that is
 * finalised (the bare sections would lose the headings the answer is read by).
 */
export async function applyStyleManualTo(ctx: FlowContext, messageId: string, draft: ReportDraft): Promise<ManualOutcome> {
  const manualId = ctx.state().selectedManualId;
  if (!manualId) return 'skipped';
  const text = composeReportText(draft).trim();
  if (text === '') return 'skipped';
  const before = ctx.state().messages.find((m) => m.id === messageId)?.content;
  ctx.update(messageId, { content: STYLING });
  let answer;
  try {
    answer = await ctx.api.applyStyleManual({ reportText: text, manualId });
  } catch (e) {
    console.warn('[StyleManual] 適用に失敗:', e);
    return 'failed';
  } finally {
    if (before !== undefined) ctx.update(messageId, { content: before });
  }
  if (!ctx.live() || answer.changes.length === 0) return 'unchanged';
  const next = styledDraft(draft, answer.styledText);
  ctx.app.setDraft(next);
  ctx.update(messageId, { reportDraft: next, styleManualChanges: answer.changes as unknown as AuthoringRecord[] });
  return 'applied';
}

const showAssessment = (ctx: FlowContext, messageId: string, result: ClinicalAssessment) => {
  ctx.app.setAssessmentResult(result as unknown as AuthoringRecord);
  ctx.update(messageId, {
    clinicalAssessmentLoading: false,
    ...(result.needed && result.results.length > 0 ? { clinicalAssessment: result as unknown as AuthoringRecord } : {}),
  });
};

/** In the background after a generation: triage, then the assessment when it is needed. */
export async function runClinicalAssessment(ctx: FlowContext, messageId: string, draft: ReportDraft, findingsText: string): Promise<void> {
  const reportDraft = [draft.findings, draft.impression].join('\n').trim();
  try {
    const triage = await ctx.api.triageClinicalAssessment({ reportDraft, findingsText });
    if (!ctx.live()) return;
    if (!triage.needed) {
      ctx.app.setAssessmentResult({ needed: false, results: [], missing_data: triage.missing_data, disclaimer: '' });
      return;
    }
    ctx.update(messageId, { clinicalAssessmentLoading: true });
    const result = await ctx.api.fetchClinicalAssessment({ reportDraft, findingsText, skipTriage: true, triageAssessments: triage.assessments });
    showAssessment(ctx, messageId, result);
  } catch {
    if (!ctx.live()) return;
    ctx.update(messageId, { clinicalAssessmentLoading: true });
    try {
      showAssessment(ctx, messageId, await ctx.api.fetchClinicalAssessment({ reportDraft, findingsText, skipTriage: false }));
    } catch {
      ctx.update(messageId, { clinicalAssessmentLoading: false });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Input template

export async function generateTemplate(ctx: FlowContext): Promise<void> {
  const s = ctx.state();
  const reports = s.pastReports;
  if (reports.length === 0) return;
  const pastText = pastReportsTemplateText(reports);
  if (pastText.trim() === '') return;
  ctx.loading(true);
  ctx.agent('📄 入力テンプレートを生成中...');
  try {
    const first = reports[0]!;
    const answer = await ctx.api.generateInputTemplate({
      pastReportText: pastText,
      pastReportDate: first.reportDate,
      pastReportModality: first.modality ?? '',
      currentModality: s.patient?.modality ?? '',
      patientContext: templatePatientContext(s.patient),
    });
    if (!ctx.live()) return;
    // Findings the doctor already typed are replaced only when the doctor says so.
    const typed = ctx.options.onGetInput();
    if (typed.trim() !== '' && typed !== answer.template_text) {
      const replace = await ctx.shell.ask('入力中の所見をテンプレートで置き換えますか？', { title: '入力テンプレート', kind: 'warning' });
      if (!ctx.live()) return;
      if (!replace) {
        ctx.agent(`${caption('📄 入力テンプレートを生成しました')}入力中の所見はそのまま残しました（テンプレートは挿入していません）。`);
        return;
      }
    }
    useTemplateFillStore.getState().activateTemplateMode(answer.template_text, 'chat');
    ctx.options.onReplaceInput(answer.template_text);
    const required = answer.complement_summary.input_required;
    const line = required > 0 ? `${strong('??')} ${required}件の入力箇所` : 'テンプレート準備完了';
    ctx.agent(
      `${caption('📄 入力テンプレートを生成しました')}${line}${BR}` +
        `<span class="vq-msg-note">${strong('??')} の箇所を実測値で書き換えてから送信してください。</span>`,
    );
  } catch {
    ctx.agent('テンプレート生成に失敗しました。手動で所見を入力してください。');
  } finally {
    ctx.loading(false);
  }
}
