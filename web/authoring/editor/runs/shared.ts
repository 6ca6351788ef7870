// Steps that several runs share: the style manual, the clinical assessment and the request.
import { frameBatch } from '../../../platform';
import {
  appliedChanges,
  completedGeneration,
  generationFailure,
  watchStream,
  type Correction,
  type GenerateReportRequest,
  type GenerationTally,
  type TokenUsage,
} from '../../service';
import type { EditorState, EditorStore } from '../store';
import { caseRecord, type RunGuard } from './case-guard';
import type { EditorRunDeps } from './deps';
import { headedText } from './report-text';
import { ServiceStreamError } from './failure-text';

export const STYLE_MANUAL_FAILED = 'スタイルマニュアルの適用に失敗しました';
export const STYLING = 'マニュアルでスタイル調整中...';

/** The style manual of `manualId` applied to `text` as the draft; fails after noting the failure. */
export async function applyManual(g: RunGuard, deps: EditorRunDeps, text: string, manualId: string): Promise<string> {
  g.act.setStyleManualApplying(true);
  g.act.setStyleManualError(null);
  try {
    const answer = await deps.api.applyStyleManual({ reportText: text, manualId });
    g.act.setDraftReport(answer.styledText);
    g.act.setStyleManualChanges(appliedChanges(text, answer));
    let title: string | null = null;
    try {
      const manuals = await deps.api.fetchStyleManuals();
      title = manuals.value.find((m) => m.id === manualId)?.title ?? null;
    } catch {
      // The title is only shown; the styled draft stands without it.
    }
    g.act.setAppliedManualTitle(title);
    return answer.styledText;
  } catch (e) {
    g.act.setStyleManualError(STYLE_MANUAL_FAILED);
    throw e;
  } finally {
    g.flags.setStyleManualApplying(false);
  }
}

/** The auto-apply after a generation or revision: the manual to use, or null. */
export function autoManual(deps: EditorRunDeps, draft: string, autoApply: boolean): string | null {
  const manualId = deps.selectedManualId();
  return draft !== '' && manualId && autoApply ? manualId : null;
}

/**
 * A clinical assessment whose answer becomes `judgmentResult`, unless a newer one was asked for
 * in the meantime (the first of a generation, answered late, must not replace the second).
 * A failure is ignored.
 */
export async function assess(store: EditorStore, g: RunGuard, deps: EditorRunDeps, reportDraft: string, findingsText: string): Promise<void> {
  const record = caseRecord(store);
  const ticket = ++record.assessment;
  try {
    const result = await deps.api.fetchClinicalAssessment({ reportDraft, findingsText });
    if (record.assessment === ticket) g.flags.setJudgmentResult(result);
  } catch {
    // The draft stands without an assessment.
  }
}

/** The generation request from the values in the store when the run starts. */
export function baseRequest(s: EditorState, findings: string): GenerateReportRequest {
  const request: GenerateReportRequest = {
    patientId: s.patient?.id ?? '',
    subMode: s.reportSubMode,
    findings,
    examPurpose: s.patient?.clinicalInfo,
    criteriaSourceId: s.reportSubMode === 'checkup' ? s.criteriaId : null,
    mode: 'create',
  };
  const summary = s.pastReportAnalysis?.summary;
  if (summary) request.pastReportSummary = summary;
  return request;
}

/** The draft-save fields of the case, shared by the save before a generation and the new-report dialog. */
export function draftSaveFields(s: EditorState) {
  return {
    reportId: s.reportDraftId,
    patientId: s.patient?.id ?? '',
    patientName: s.patient?.name ?? '',
    findingsText: s.findingsText,
    conclusionText: '',
    examPurpose: s.patient?.clinicalInfo ?? '',
    reportType: s.reportSubMode,
    draftSource: 'desktop_editor' as const,
    ...(s.reportSubMode === 'checkup' ? { criteriaSourceId: s.criteriaId } : {}),
  };
}

/**
 * A generation stream read into the draft as it arrives (the caller has set the draft streaming;
 * it is cleared at the stream's end); gives the completion's text headed (the tokens' when the
 * completion came empty, so it does not wipe them), or null once the case is stale. Only the
 * service's completion makes a draft: a stream that ends without it, or breaks off after some
 * text, fails with `StreamCutOff`. An "error" event fails with its text, else `failure`;
 * corrections and the completion's usage go to the callbacks when given.
 */
export async function readDraftStream(
  g: RunGuard,
  deps: EditorRunDeps,
  request: GenerateReportRequest,
  failure: string,
  on: {
    corrections?: (list: Correction[]) => void;
    usage?: (usage: TokenUsage) => void;
    /** At the end, also a failed one: every token's text, as the run wrote it into the draft. */
    tokens?: (text: string) => void;
  } = {},
): Promise<string | null> {
  const tally: GenerationTally = { tokens: '', complete: null };
  // One store write per frame however fast the tokens come, so one layout of the draft and one
  // broadcast to the review panel; what is waiting is written before any other event is acted
  // on and at the end, so the last token always lands (a stale case's writes are dropped).
  const batch = frameBatch((text) => g.act.appendDraftToken(text));
  const events = watchStream((signal) => deps.api.streamGenerateReport(request, { signal }), {
    clock: deps.clock,
    stallMs: deps.stallMs,
    signal: g.signal,
  });
  try {
    for await (const event of events) {
      if (!g.live()) return null;
      if (event.type === 'token') {
        tally.tokens += event.text;
        batch.push(event.text);
        continue;
      }
      batch.flush();
      if (event.type === 'corrections') {
        on.corrections?.(event.corrections);
      } else if (event.type === 'complete') {
        tally.complete = event.content;
        if (event.tokenUsage) on.usage?.(event.tokenUsage);
      } else if (event.type === 'error') {
        throw new ServiceStreamError(event.error || failure);
      }
    }
  } catch (e) {
    if (!g.live()) return null;
    throw generationFailure(tally, e);
  } finally {
    batch.flush();
    g.flags.setIsDraftStreaming(false);
    on.tokens?.(tally.tokens);
  }
  if (!g.live()) return null;
  // Nothing at all came: an empty generation, not a cut one.
  if (tally.complete === null && tally.tokens.trim() === '') return '';
  return headedText(completedGeneration(tally));
}
