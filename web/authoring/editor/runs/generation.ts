// The generation of step 0: a report drafted from the findings (create mode), or the report
// under check proofread (check mode), streamed or in one answer.
import {
  STREAM_STALLED,
  StreamCutOff,
  structuredFindingsToText,
  watchStream,
  PROOFREAD_CATEGORIES,
  checkComplete,
  checkStatuses,
  checkIncompleteText,
  uncheckedOf,
  type Correction,
  type GenerateReportRequest,
  type ProofreadCategory,
} from '../../service';
import { failureText } from '../../../platform';
import type { EditorState, EditorStore } from '../store';
import { runGuard, type RunGuard } from './case-guard';
import type { EditorRunDeps } from './deps';
import { headedDraft, newCorrections } from './report-text';
import { STYLING, applyManual, assess, autoManual, baseRequest, draftSaveFields, readDraftStream } from './shared';
import { cutOffText, failureReason, runFailureReason } from './failure-text';

export const GENERATION_FAILED = 'レポート生成に失敗しました';
export const RUN_FAILED = 'エラーが発生しました';
export { STREAM_STALLED };
export const CHECK_PACE_MS = 250;
export const GENERATION_PACE_MS = 300;
// The plain way stays at step 0 when the manual fails; without a word there the doctor would not
// know that the draft is waiting at step 1.
export const STYLE_MANUAL_FAILED_AT_FINDINGS = 'スタイルマニュアルの適用に失敗しました。草案は「② レビュー」で確認できます';

/** Ends the run at once: its failure text is already in the store. */
class RunEnded extends Error {}

export interface GenerationOptions {
  /** "続行" of the undated-report warning. */
  skipDateWarning?: boolean;
}

/**
 * The findings without the lines that the structured input gives (each taken out once), so
 * that what the doctor typed beside the form is still sent.
 */
export function findingsBeyond(findings: string, structured: string): string {
  const given = structured.split('\n').map((l) => l.trim()).filter((l) => l !== '');
  const kept: string[] = [];
  for (const line of findings.split('\n')) {
    const at = given.indexOf(line.trim());
    if (at >= 0) given.splice(at, 1);
    else kept.push(line);
  }
  return kept.join('\n').trim();
}

/** The findings to send: typed, else built from the structured input (then also stored). */
function takeFindings(store: EditorStore): string {
  const s = store.getState();
  const typed = s.findingsText.trim();
  if (typed !== '' || s.reportSubMode !== 'emergency' || !s.structuredFindings) return typed;
  const built = structuredFindingsToText(s.structuredFindings, s.emergencyFreeText).trim();
  if (built !== '') s.setFindingsText(built);
  return built;
}

const undated = (s: EditorState) => s.pastReports.some((r) => !r.reportDate || r.reportDate.trim() === '');

export async function runEditorGeneration(store: EditorStore, deps: EditorRunDeps, options: GenerationOptions = {}): Promise<void> {
  if (store.getState().isGenerating) return;
  const findings = takeFindings(store);
  if (findings === '') return;
  const s = store.getState();
  const check = s.editorMode === 'check';
  if (!check && !options.skipDateWarning && undated(s)) {
    deps.ui.openDateWarning();
    return;
  }
  if (!check) void deps.analyzePastReports(store).catch(() => {});

  const g = runGuard(store, { bindMode: true });
  const ui = guardedUi(g, deps);
  g.act.setIsGenerating(true);
  g.act.setGenerationError(null);
  g.act.setDraftCutOff(false);
  // A new draft, or the check of this one, starts unchecked: only the check's answers check it.
  g.act.setUncheckedCategories([...PROOFREAD_CATEGORIES]);
  // The doctor's edits of the last draft go with it: the new one has its own assessment.
  g.act.setNeedsRecalculation(false);
  g.act.setStyleManualError(null);
  g.act.setStyleManualChanges([]);
  g.act.setAppliedManualTitle(null);
  if (s.startTime === null) g.act.setStartTime(deps.clock.now());
  ui.setBusyMessage(check ? '校正チェック中...' : '草案を生成中...');
  const settings = deps.settings();
  try {
    if (check) await runCheck(g, deps, s, findings, settings.streamingGeneration);
    else await runCreate(store, g, deps, s, findings, settings);
  } catch (e) {
    if (!(e instanceof RunEnded)) g.act.setGenerationError(failureText(e, RUN_FAILED, runFailureReason));
  } finally {
    g.dispose();
    g.flags.setIsGenerating(false);
    g.flags.setIsDraftStreaming(false);
    ui.setBusyMessage('');
  }
}

/** The screen's state, written only while the run's case lasts. */
export function guardedUi(g: RunGuard, deps: EditorRunDeps): EditorRunDeps['ui'] {
  return new Proxy(deps.ui, {
    get: (target, key: keyof EditorRunDeps['ui']) =>
      (...args: unknown[]) => {
        if (g.caseLive()) (target[key] as (...a: unknown[]) => void)(...args);
      },
  });
}

async function runCheck(g: RunGuard, deps: EditorRunDeps, s: EditorState, findings: string, streaming: boolean): Promise<void> {
  g.act.setDraftReport(findings);
  const options = {
    examPurpose: s.patient?.clinicalInfo,
    patientGender: s.patient?.gender ?? null,
    patientAge: s.patient?.age ?? null,
  };
  if (!streaming) {
    const result = await deps.api.proofreadReport(findings, options);
    if (!g.live()) return;
    g.act.setCorrections(newCorrections([], result.issues));
    g.act.setStep(1);
    endCheck(g, checkStatuses(result.categoryChecks), null);
    return;
  }
  g.act.setCorrections([]);
  g.act.setStep(1);
  g.act.setIsDraftStreaming(true);
  guardedUi(g, deps).setBusyMessage('');
  const events = watchStream((signal) => deps.api.streamProofread(findings, options, { signal }), {
    clock: deps.clock,
    stallMs: deps.stallMs,
    signal: g.signal,
  });
  // Each category's status as it answered: the check is complete only once all four did.
  const answered: Partial<Record<ProofreadCategory, string>> = {};
  let failure: unknown = null;
  try {
    for await (const event of events) {
      if (!g.live()) return;
      if (event.type !== 'category_result') continue;
      answered[event.category] = event.status;
      if (event.tokenUsage) g.act.addTokenUsage(event.tokenUsage);
      // The categories may report the same slip; the doctor sees and applies it once.
      for (const correction of newCorrections(g.state().corrections, event.corrections)) {
        g.act.addCorrection(correction);
        await deps.clock.sleep(CHECK_PACE_MS);
        if (!g.live()) return;
      }
    }
  } catch (e) {
    failure = e;
  } finally {
    g.flags.setIsDraftStreaming(false);
  }
  if (!g.live()) return;
  endCheck(g, answered, failure);
}

/**
 * The end of a check, plain or streamed, by what each category answered: complete, or the
 * categories it left unchecked marked and named (the draft then cannot be confirmed as checked).
 */
function endCheck(g: RunGuard, answered: Partial<Record<ProofreadCategory, string>>, failure: unknown): void {
  const unchecked = uncheckedOf(answered);
  g.act.setUncheckedCategories(unchecked.length === 0 ? [] : unchecked);
  if (checkComplete(answered)) return;
  if (failure !== null && Object.keys(answered).length === 0) {
    // Not one category answered: back to the report to check, with the reason.
    g.act.setStep(0);
    g.act.setGenerationError(failureText(failure, RUN_FAILED, runFailureReason));
    throw new RunEnded();
  }
  // What did answer stays to be read and applied by hand; the check as a whole cannot be
  // confirmed as done.
  const reason = failure === null ? '' : `${failureReason(failure) ?? `${RUN_FAILED}。`} `;
  g.act.setGenerationError(`${reason}${checkIncompleteText(unchecked)}`);
  throw new RunEnded();
}

async function runCreate(
  store: EditorStore,
  g: RunGuard,
  deps: EditorRunDeps,
  s: EditorState,
  findings: string,
  settings: { streamingGeneration: boolean; styleManualAutoApply: boolean },
): Promise<void> {
  // The draft is saved before every generation, so the work survives a failed one.
  const saved = await deps.api.saveReportDraft({ ...draftSaveFields(s), findingsText: findings, reportMode: 'create' });
  if (!g.live()) return;
  if (saved.reportId) g.act.setReportDraftId(saved.reportId);

  const request = baseRequest(s, findings);
  if (s.reportSubMode === 'emergency') {
    if (s.structuredFindings) {
      request.structuredFindings = s.structuredFindings;
      // The service folds the structured items into the report itself: sent as findings too,
      // each would be listed twice.
      request.findings = findingsBeyond(findings, structuredFindingsToText(s.structuredFindings, s.emergencyFreeText));
    }
    request.freeText = s.emergencyFreeText;
    request.templateId = s.templateId;
  }
  const ui = guardedUi(g, deps);

  if (settings.streamingGeneration) {
    const draft = await streamDraft(store, g, deps, request, findings);
    if (draft === null) return;
    await styleAndAssess(store, g, deps, draft, findings, settings.styleManualAutoApply, ui);
    return;
  }

  const [generated] = await Promise.allSettled([
    deps.api.generateReport(request),
    assess(store, g, deps, findings, findings),
  ]);
  if (!g.live()) return;
  if (generated.status === 'rejected') {
    g.act.setGenerationError(GENERATION_FAILED);
    throw new RunEnded();
  }
  const draft = headedDraft(generated.value.draft);
  if (draft.trim() === '') {
    g.act.setGenerationError(GENERATION_FAILED);
    throw new RunEnded();
  }
  g.act.setDraftReport(draft);
  g.act.setCorrections(newCorrections([], generated.value.corrections));
  if (!(await styleAndAssess(store, g, deps, draft, findings, settings.styleManualAutoApply, ui))) {
    g.act.setGenerationError(STYLE_MANUAL_FAILED_AT_FINDINGS);
    return;
  }
  g.act.setStep(1);
}

/** The streamed draft, headed, in the store with its paced corrections; null once stale. */
async function streamDraft(
  store: EditorStore,
  g: RunGuard,
  deps: EditorRunDeps,
  request: GenerateReportRequest,
  findings: string,
): Promise<string | null> {
  g.act.setDraftReport('');
  g.act.setCorrections([]);
  g.act.setIsDraftStreaming(true);
  g.act.setStep(1);
  guardedUi(g, deps).setBusyMessage('');
  void assess(store, g, deps, findings, findings);

  let corrections: Correction[] = [];
  let draft: string | null;
  try {
    draft = await readDraftStream(g, deps, request, RUN_FAILED, {
      // A later list replaces an earlier one; they are shown once the draft is in.
      corrections: (list) => (corrections = list),
      usage: (usage) => g.act.addTokenUsage(usage),
    });
  } catch (e) {
    if (!g.live()) throw e;
    if (e instanceof StreamCutOff && (g.state().draftReport ?? '').trim() !== '') {
      // What arrived stays for the doctor to read, marked as cut off so that it is not
      // finalised as a whole report.
      g.act.setDraftCutOff(true);
      g.act.setGenerationError(cutOffText(e));
      throw new RunEnded();
    }
    // Nothing of a draft came (a refusal, a reset before the first token): back to the
    // findings with the reason, not an empty review step.
    g.act.setDraftReport(null);
    g.act.setStep(0);
    g.act.setGenerationError(failureText(e, RUN_FAILED, runFailureReason));
    throw new RunEnded();
  }
  if (draft === null) return null;
  if (draft.trim() === '') {
    // Nothing to review: back to the findings rather than an empty review step.
    g.act.setDraftReport(null);
    g.act.setStep(0);
    throw new Error('empty generation');
  }
  g.act.setDraftReport(draft);
  for (const correction of newCorrections([], corrections)) {
    g.act.addCorrection(correction);
    await deps.clock.sleep(GENERATION_PACE_MS);
    if (!g.live()) return null;
  }
  return draft;
}

/**
 * The auto-applied style manual and the second assessment on the final draft. False when the
 * manual failed: the run ends there with the unstyled draft.
 */
async function styleAndAssess(
  store: EditorStore,
  g: RunGuard,
  deps: EditorRunDeps,
  draft: string,
  findings: string,
  autoApply: boolean,
  ui: EditorRunDeps['ui'],
): Promise<boolean> {
  let final = draft;
  const manualId = autoManual(deps, draft, autoApply);
  if (manualId) {
    ui.setBusyMessage(STYLING);
    try {
      final = await applyManual(g, deps, draft, manualId);
    } catch {
      return false;
    }
    if (!g.live()) return false;
  }
  if (final !== '') void assess(store, g, deps, final, findings);
  return true;
}
