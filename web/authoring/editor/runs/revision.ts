// The revision of step 1: the draft written anew after the doctor's instruction.
import type { EditorStore } from '../store';
import { caseRecord, runGuard } from './case-guard';
import type { EditorRunDeps } from './deps';
import { failureText } from '../../../platform';
import { guardedUi } from './generation';
import { runFailureReason } from './failure-text';
import { headedDraft, revertedDuring, withReverts } from './report-text';
import { STYLING, applyManual, autoManual, baseRequest, readDraftStream } from './shared';

export const REVISION_FAILED = '再生成に失敗しました';

export async function runEditorRevision(store: EditorStore, deps: EditorRunDeps, instruction: string): Promise<void> {
  const s = store.getState();
  if (instruction.trim() === '' || !s.draftReport || s.editorMode !== 'report') return;
  const record = caseRecord(store);
  // Not beside a finalisation: its result would change the draft that is being finalised.
  if (record.revising || record.finalizing) return;
  const mine = {};
  record.revising = mine;

  const g = runGuard(store, { bindMode: true });
  const ui = guardedUi(g, deps);
  ui.setRevising(true);
  ui.setBusyMessage('修正指示を反映中...');
  const settings = deps.settings();
  // What a failed revision puts back: the draft and the manual's changes that belong to it.
  const before = {
    draft: s.draftReport,
    changes: s.styleManualChanges,
    title: s.appliedManualTitle,
    error: s.styleManualError,
  };
  const clearManual = () => {
    g.act.setStyleManualChanges([]);
    g.act.setAppliedManualTitle(null);
    g.act.setStyleManualError(null);
  };
  const request = { ...baseRequest(s, s.findingsText), instruction, mode: 'revise' as const };
  // What the run itself has written into the draft so far: a "元に戻す" pressed meanwhile shows
  // against it, and is carried onto whichever draft stands at the end.
  let written = s.draftReport;
  const reverts = () => {
    const now = store.getState();
    return revertedDuring(s.corrections, now.corrections, written, now.draftReport ?? '');
  };

  try {
    let draft: string;
    if (settings.streamingGeneration) {
      g.act.setDraftReport('');
      clearManual();
      g.act.setIsDraftStreaming(true);
      ui.setBusyMessage('');
      // Its corrections events are passed over: the earlier draft's corrections stay.
      written = '';
      const streamed = await readDraftStream(g, deps, request, REVISION_FAILED, { tokens: (text) => (written = text) });
      if (streamed === null) return;
      draft = streamed;
    } else {
      const answer = await deps.api.generateReport(request);
      if (!g.live()) return;
      draft = headedDraft(answer.draft);
    }
    // An empty answer would replace the doctor's draft with nothing.
    if (draft.trim() === '') throw new Error('empty revision');
    draft = withReverts(draft, reverts());
    g.act.setDraftReport(draft);
    // A whole draft again: an earlier failure's text and a cut-off mark are over.
    g.act.setDraftCutOff(false);
    g.act.setGenerationError(null);
    if (!settings.streamingGeneration) clearManual();
    ui.clearInstruction();

    const manualId = autoManual(deps, draft, settings.styleManualAutoApply);
    if (manualId) {
      ui.setBusyMessage(STYLING);
      await applyManual(g, deps, draft, manualId).catch(() => {
        // Its text stays in styleManualError; the revised draft stands.
      });
    }
  } catch (e) {
    if (g.live()) {
      g.act.setDraftReport(withReverts(before.draft, reverts()));
      g.act.setStyleManualChanges(before.changes);
      g.act.setAppliedManualTitle(before.title);
      g.act.setStyleManualError(before.error);
      g.act.setGenerationError(failureText(e, REVISION_FAILED, runFailureReason));
    }
  } finally {
    g.dispose();
    if (record.revising === mine) record.revising = null;
    ui.setRevising(false);
    ui.setBusyMessage('');
    g.flags.setIsDraftStreaming(false);
  }
}
