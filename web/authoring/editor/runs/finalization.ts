// The finalisation of step 1: the report posted to the service (create mode), or the check's
// corrections written into the report (check mode, nothing sent).
import { editorDraftState, type EditorStore } from '../store';
import { caseRecord, runGuard } from './case-guard';
import type { EditorRunDeps } from './deps';
import { LATE_FINALIZED, draftConfirmable, finalReportText, lateAnswerIsFor, signedInDoctor } from '../../service';
import { useAppStore } from '../../../platform';
import { guardedUi } from './generation';
import { applyPendingCorrections } from './report-text';
import { draftSaveFields } from './shared';

export const FINALIZE_FAILED = '確定処理に失敗しました';

/**
 * Runs once at a time: a second confirm while one runs, or while the draft is still being
 * generated, streamed or revised, does nothing. The corrections are emptied and `session.json` written
 * only once the report is finalised, so a failure leaves the review as it was.
 *
 * The service finalises a draft once: the draft id is spent with it. A report changed after
 * finalising (the case watch then drops the finalised id) is saved as a new draft and finalised
 * as that, so the service holds the very text that step 2 shows and pastes. A report finalised
 * and not changed since is final already: step 2 again, nothing sent.
 */
export async function runEditorFinalization(store: EditorStore, deps: EditorRunDeps): Promise<void> {
  const s = store.getState();
  // A draft that a broken stream cut off is not the whole report, nor a check that did not
  // answer in every category a checked one.
  if (s.isGenerating || !draftConfirmable(editorDraftState(s)) || !s.draftReport) return;
  if (s.editorMode === 'report' && s.finalizedReportId) {
    s.setStep(2);
    return;
  }
  const record = caseRecord(store);
  // A revision still running would replace the draft after it was finalised.
  if (record.finalizing || record.revising) return;
  const mine = {};
  record.finalizing = mine;

  const g = runGuard(store);
  const ui = guardedUi(g, deps);
  ui.setFinalizing(true);
  ui.setBusyMessage('レポートを確定中...');
  try {
    const check = s.editorMode === 'check';
    const sender = signedInDoctor();
    // The text in the form step 2 shows and pastes it, so that the service holds the same.
    const text = check ? applyPendingCorrections(s.draftReport, s.corrections) : finalReportText(s.draftReport);
    let reportId: string | null = null;
    if (!check) {
      let draftId = s.reportDraftId;
      if (draftId === null) {
        const saved = await deps.api.saveReportDraft({ ...draftSaveFields(s), aiDraft: text, status: 'draft', reportMode: 'create' });
        if (!g.live()) return;
        draftId = saved.reportId || null;
      }
      reportId = await deps.api.finalizeReport({
        reportText: text,
        patient: s.patient,
        criteriaSourceId: s.reportSubMode === 'checkup' ? s.criteriaId : null,
        draftReportId: draftId,
        reportSubMode: s.reportSubMode,
        assessmentResults: s.judgmentResult?.results ?? [],
        assessmentRagUsed: true,
      });
      const entry = {
        patientName: s.patient?.name || '—',
        patientId: s.patient?.id ?? '',
        subMode: s.reportSubMode,
        startTime: s.startTime ?? deps.clock.now(),
        endTime: deps.clock.now(),
      };
      if (!g.live()) {
        // The case was left while the service recorded it: the report is final all the same.
        // The doctor who sent it hears so in the case open now (nothing of the patient is
        // shown) and finds it among the day's reports; another doctor hears nothing of it.
        if (lateAnswerIsFor(sender)) {
          useAppStore.getState().addSessionReport(entry);
          await deps.alert(LATE_FINALIZED);
        }
        return;
      }
      useAppStore.getState().addSessionReport(entry);
    }
    // The draft first: the finalised fields that follow belong to this very text.
    g.act.setDraftReport(text);
    g.act.setCorrections([]);
    if (check) g.act.setCheckResultText(text);
    else {
      g.act.setFinalizedReportId(reportId);
      // Finalised, the draft is no longer one: a later change needs a new draft.
      g.act.setReportDraftId(null);
    }
    g.act.setFinalizedAt(deps.clock.now());
    g.act.setStep(2);
    await deps.api.writeLastSession(s.patient, s.pastReports).catch(() => {
      // The next day's "前回の続き" misses this patient; the report is final all the same.
    });
    await deps.closeSidePanels().catch(() => {});
  } catch {
    if (g.live()) await deps.alert(FINALIZE_FAILED);
  } finally {
    if (record.finalizing === mine) record.finalizing = null;
    ui.setFinalizing(false);
    ui.setBusyMessage('');
  }
}
