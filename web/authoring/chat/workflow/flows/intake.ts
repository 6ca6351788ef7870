// Patient intake: who the patient is and which past reports exist, from a look-up by id, a
// screenshot read by the service, the last session, or (in a check) no patient at all. The
// result is shown in a patient card; the doctor corrects it and confirms.
import { fillEmptyFields, registerReset, type ChatChoice, type ChatMessage, type PastReport, type Patient } from '../../../../platform';
import { currentEpoch, type FlowContext, type ScreenshotCategory } from '../context';
import { doctorFailure } from '../../../service';
import { keepForRetry } from '../retry';
import { BR, escapeHtml, note } from '../messages';
import { STEPS } from '../steps';
import { CHECK_SOURCE_CHOICES, choice, offerPatientSources } from './choices';
import { enterFindingsStep } from './create';

type PatientForm = NonNullable<ChatMessage['patientForm']>;

const emptyPatient = (): Patient => ({ id: '', name: '' });

/** The prompt for the report under check, once the patient is confirmed or skipped. */
export function askForCheckReport(ctx: FlowContext): void {
  ctx.step(STEPS.checkReport);
  ctx.agent(`チェックしたいレポートを入力してください。${BR}${note('※スクリーンショットからの入力も可能です。')}`);
  ctx.setPhase('check_input');
}

// The patient the doctor confirmed in the current case (or that came with a loaded draft). A
// later screenshot or look-up shows its reading in a new card but leaves the store alone
// until that card is confirmed, so a confirmed patient is never replaced behind the doctor's
// back.
let confirmed: { epoch: string; patient: Patient } | null = null;
registerReset(() => (confirmed = null));

export function markPatientConfirmed(ctx: FlowContext, patient: Patient): void {
  if (ctx.live()) confirmed = { epoch: currentEpoch(), patient };
}

function holdsConfirmedPatient(ctx: FlowContext): boolean {
  return confirmed !== null && confirmed.epoch === currentEpoch() && ctx.state().patient === confirmed.patient;
}

const KEEPS_CONFIRMED = note('※確定済みの患者情報は、このカードを確定するまで変更されません。');

/** Stores an intake result unless a confirmed patient is held; says whether it stored it. */
function storeIntake(ctx: FlowContext, patient: Patient, reports: PastReport[]): boolean {
  if (holdsConfirmedPatient(ctx)) return false;
  ctx.app.setPatient(patient);
  ctx.app.setPastReports(reports);
  return true;
}

const openCard = (ctx: FlowContext) => ctx.latest((m) => m.patientForm !== undefined && m.patientForm.confirmed !== true);

// ---------------------------------------------------------------------------------------------
// Sources

export async function chooseSource(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  const offered = ctx.latest((m) => m.choices?.some((c) => c.action === action) === true);
  if (offered) ctx.mark(offered.id, action);
  switch (action) {
    case 'api_fetch':
      ctx.doctor('🔗 システム連携で取得');
      ctx.agent('患者IDを入力してください（システム連携APIで取得します）。');
      ctx.setPhase('patient_id_input');
      return;
    case 'id_search':
      ctx.doctor('🔍 患者IDで検索');
      ctx.agent('患者IDを入力してください。');
      ctx.setPhase('patient_id_input');
      return;
    case 'screenshot':
      ctx.doctor('📷 スクリーンショットで取得');
      startScreenshotWithCategory(ctx);
      return;
    case 'continue':
      ctx.doctor('📋 前回の続きから');
      await continueLastSession(ctx);
      return;
    case 'skip_patient': {
      ctx.doctor('患者情報なしで続行');
      const patient = emptyPatient();
      ctx.app.setPatient(patient);
      ctx.app.setPastReports([]);
      if (ctx.state().mode === 'check') askForCheckReport(ctx);
      else await enterFindingsStep(ctx, patient, []);
      return;
    }
    default:
      return;
  }
}

/** The text typed in patient_id_input is the id, as typed. */
export async function lookUpPatient(ctx: FlowContext, id: string): Promise<void> {
  ctx.doctor(id);
  ctx.loading(true);
  try {
    const patient = await ctx.api.fetchPatient(id);
    const reports = await ctx.api.fetchPatientReports(id);
    const stored = storeIntake(ctx, patient, reports);
    ctx.agent(`患者情報を取得しました。${stored ? '' : BR + KEEPS_CONFIRMED}`, {
      patientForm: { patient, pastReports: reports, confirmed: false },
    });
    ctx.setPhase('patient_review');
  } catch (e) {
    // The phase stays patient_id_input: the next text is another id.
    const reason = escapeHtml(doctorFailure('patient look-up', e));
    ctx.agent(`患者情報の取得に失敗しました: ${reason}${keepForRetry(ctx, id, '患者ID')}`);
  } finally {
    ctx.loading(false);
  }
}

async function continueLastSession(ctx: FlowContext): Promise<void> {
  ctx.loading(true);
  const emptyCard = (): PatientForm => ({ patient: emptyPatient(), pastReports: [], confirmed: false });
  try {
    const session = await ctx.api.readLastSession();
    if (session.lastPatient) {
      const stored = storeIntake(ctx, session.lastPatient, session.lastPastReports);
      ctx.agent(`前回のセッション情報を読み込みました。${stored ? '' : BR + KEEPS_CONFIRMED}`, {
        patientForm: { patient: session.lastPatient, pastReports: session.lastPastReports, confirmed: false },
      });
    } else {
      ctx.agent('前回のセッション情報が見つかりません。患者情報を入力してください。', { patientForm: emptyCard() });
    }
  } catch {
    ctx.agent('セッション情報の読み込みに失敗しました。患者情報を入力してください。', { patientForm: emptyCard() });
  }
  ctx.setPhase('patient_review');
  ctx.loading(false);
}

// ---------------------------------------------------------------------------------------------
// The category question and the capture

/** The capture starts this long after the category answer, so the answer's click is over. */
export const CAPTURE_DELAY_MS = 100;

function armCapture(ctx: FlowContext): void {
  ctx.intake.captureContinuation = (category) => {
    ctx.intake.nextCategory = category;
    ctx.later(CAPTURE_DELAY_MS, () => ctx.options.triggerScreenshot());
  };
}

export function startScreenshotWithCategory(ctx: FlowContext): void {
  ctx.agent('何をキャプチャしますか？', { categorySelect: {} });
  ctx.setPhase('patient_ocr');
  armCapture(ctx);
}

export const CATEGORY_ECHOES: Record<ScreenshotCategory, string> = {
  auto: '🔍 自動識別',
  patient_info: '👤 患者情報',
  exam_purpose: '📋 検査目的',
  past_report: '📄 過去レポート',
};

export function selectCategory(ctx: FlowContext, messageId: string, category: ScreenshotCategory): void {
  ctx.update(messageId, { categorySelect: { selected: category } });
  ctx.doctor(CATEGORY_ECHOES[category]);
  const run = ctx.intake.captureContinuation;
  ctx.intake.captureContinuation = null;
  run?.(category);
}

/** The question cancelled (Esc): the step offers its choices again, so it is no dead end. */
export async function cancelCategory(ctx: FlowContext, messageId: string): Promise<void> {
  ctx.update(messageId, { categorySelect: { cancelled: true } });
  ctx.intake.captureContinuation = null;
  // Asked from an open patient card ("スクショ追加"): that card is still the step.
  if (openCard(ctx)) {
    ctx.setPhase('patient_review');
    return;
  }
  if (ctx.state().mode === 'check') {
    ctx.agent('患者情報を取得します。校正チェックの患者整合性に使用します。', { choices: CHECK_SOURCE_CHOICES.map((c) => ({ ...c })) });
    ctx.setPhase('patient_method');
    return;
  }
  await offerPatientSources(ctx, ctx.state().subMode);
}

export function onScreenshotOverlayCancelled(ctx: FlowContext): void {
  if (ctx.phase() !== 'patient_ocr') return;
  const asked = ctx.latest((m) => m.categorySelect?.selected !== undefined && m.categorySelect.cancelled !== true);
  if (!asked) return;
  ctx.update(asked.id, { categorySelect: {} });
  ctx.intake.nextCategory = 'auto';
  armCapture(ctx);
  ctx.agent('領域選択をキャンセルしました。カテゴリを選び直してください。');
}

// ---------------------------------------------------------------------------------------------
// Reading a screenshot

const isBlank = (v: unknown) => (typeof v === 'string' ? v.trim() === '' : v === undefined || v === null);

/**
 * The card's patient with its missing, empty or blank fields filled from the extracted one
 * (only where that gives a non-blank text); fields with a value stay.
 */
export function fillEmptyPatientFields(base: Patient, extracted: Partial<Patient>): Patient {
  const cleanBase: Patient = { ...base };
  for (const [k, v] of Object.entries(cleanBase)) {
    if (typeof v === 'string' && v.trim() === '') delete (cleanBase as Record<string, unknown>)[k];
  }
  const texts: Partial<Patient> = {};
  for (const [k, v] of Object.entries(extracted)) if (!isBlank(v)) (texts as Record<string, unknown>)[k] = v;
  const filled = fillEmptyFields(cleanBase, texts);
  // Keys that were blank and got nothing keep their original (blank) value.
  return { ...base, ...filled };
}

async function readWithOcr(ctx: FlowContext, image: string, category: ScreenshotCategory) {
  const result = await ctx.api.runOcr(image, 'full', category);
  const patient: Patient = { ...emptyPatient(), ...(result.patient ?? {}) };
  const reports: PastReport[] = (result.reports ?? []).map((r) => ({ ...r, dateSource: 'ocr' as const }));
  return { patient, reports };
}

const reportKey = (r: PastReport) =>
  [r.reportDate, r.modality, r.findings, r.impression].map((v) => (typeof v === 'string' ? v.trim() : '')).join('\u0000');

/** The card's past reports and the newly read ones, a report read again (the same capture) once. */
export function withNewReports(kept: readonly PastReport[], read: readonly PastReport[]): PastReport[] {
  const seen = new Set(kept.map(reportKey));
  const out = [...kept];
  for (const r of read) {
    const key = reportKey(r);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(r);
  }
  return out;
}

/** A screenshot of patient details (in the intake's phases), read into the open card or a new one. */
export async function readPatientScreenshot(ctx: FlowContext, image: string): Promise<void> {
  const category = ctx.intake.nextCategory;
  ctx.intake.nextCategory = 'auto';
  const card = openCard(ctx);

  if (card?.patientForm) {
    const old = card.patientForm;
    const screenshots = [...(old.screenshots ?? []), image];
    const n = screenshots.length;
    ctx.update(card.id, { patientForm: { ...old, confirmed: true } });
    const id = ctx.agent(`📷 追加スクショ（${n}枚目）を解析中...`, {
      patientForm: { patient: old.patient, pastReports: old.pastReports, confirmed: false, processing: true, screenshots, ocrCategory: old.ocrCategory },
    });
    try {
      const read = await readWithOcr(ctx, image, category);
      const patient = fillEmptyPatientFields(old.patient, read.patient);
      const reports = withNewReports(old.pastReports, read.reports);
      const stored = storeIntake(ctx, patient, reports);
      ctx.update(id, {
        content: `📷 追加スクショ（${n}枚目）の認識結果：${stored ? '' : BR + KEEPS_CONFIRMED}`,
        patientForm: { patient, pastReports: reports, confirmed: false, processing: false, screenshots, ocrCategory: old.ocrCategory },
      });
    } catch {
      ctx.update(card.id, { patientForm: old });
      ctx.update(id, { content: 'OCR解析に失敗しました。再度スクリーンショットを撮るか、手動で入力してください。', patientForm: undefined });
    }
    return;
  }

  const id = ctx.agent('スクリーンショットを受け取りました。解析中...', {
    patientForm: { patient: emptyPatient(), pastReports: [], confirmed: false, processing: true, screenshots: [image] },
  });
  ctx.setPhase('patient_review');
  try {
    const { patient, reports } = await readWithOcr(ctx, image, category);
    const stored = storeIntake(ctx, patient, reports);
    ctx.update(id, {
      content: `認識結果：${stored ? '' : BR + KEEPS_CONFIRMED}`,
      patientForm: { patient, pastReports: reports, confirmed: false, processing: false, screenshots: [image], ocrCategory: category },
    });
  } catch {
    ctx.update(id, {
      content: 'OCR解析に失敗しました。手動で入力してください。',
      patientForm: { patient: emptyPatient(), pastReports: [], confirmed: false, processing: false, screenshots: [image] },
    });
  }
}

// ---------------------------------------------------------------------------------------------
// Confirming

const DATE_QUESTION_CHOICES: ChatChoice[] = [
  choice('proceed_empty_date', 'このまま進める（日付不明として処理）', '✅'),
  choice('back_to_edit', '日付を入力する', '✏️'),
];

export async function confirmPatient(ctx: FlowContext, patient: Patient, pastReports: PastReport[]): Promise<void> {
  const undated = pastReports.some((r) => r.source === 'ocr' && (r.reportDate ?? '').trim() === '');
  if (undated) {
    ctx.agent('検査日が未入力の過去レポートがあります。このまま進めますか？', {
      choices: DATE_QUESTION_CHOICES.map((c) => ({ ...c })),
    });
    ctx.setPhase('patient_review');
    ctx.intake.pendingDateCommit = () => commitPatient(ctx, patient, pastReports);
    return;
  }
  await commitPatient(ctx, patient, pastReports);
}

/** proceed_empty_date or back_to_edit, in any phase without choices of its own. */
export async function answerDateQuestion(ctx: FlowContext, _messageId: string, action: string): Promise<void> {
  const commit = ctx.intake.pendingDateCommit;
  ctx.intake.pendingDateCommit = null;
  if (action !== 'proceed_empty_date') return; // back_to_edit: the card is still open for the dates
  if (!commit) return;
  ctx.doctor('✅ このまま進める');
  await commit();
}

async function commitPatient(ctx: FlowContext, patient: Patient, pastReports: PastReport[]): Promise<void> {
  const card = openCard(ctx);
  if (card) ctx.update(card.id, { patientForm: { patient, pastReports, confirmed: true } });
  ctx.app.setPatient(patient);
  ctx.app.setPastReports(pastReports);
  markPatientConfirmed(ctx, patient);
  ctx.doctor('✅ 患者情報を確定しました');
  if (ctx.live()) await ctx.api.writeLastSession(patient, pastReports).catch(() => {});
  if (ctx.state().mode === 'check') askForCheckReport(ctx);
  else await enterFindingsStep(ctx, patient, pastReports);
}
