// Loading a stored draft from the history into a new case.
import { patientOfReport, type ReportQueueItem } from '../../service';
import type { EditorStore, ReportSubMode } from '../store';
import { caseRecord, runGuard, startNewEditorCase } from './case-guard';
import type { EditorRunDeps } from './deps';

export const DRAFT_LOAD_FAILED = '下書きの取得に失敗しました';

const subModeOf = (reportType: unknown): ReportSubMode =>
  reportType === 'checkup' ? 'checkup' : reportType === 'emergency' ? 'emergency' : 'normal';

const textOr = (value: unknown, fallback: string): string => (typeof value === 'string' ? value : fallback);

/** The stored report of `item` as a new case; the case is unchanged when it cannot be fetched. */
export async function loadEditorDraft(store: EditorStore, deps: EditorRunDeps, item: Pick<ReportQueueItem, 'id'>): Promise<void> {
  const g = runGuard(store);
  const record = caseRecord(store);
  const mine = {};
  record.draftLoad = mine;
  let report;
  try {
    report = await deps.api.fetchReportById(item.id);
  } catch {
    report = null;
  }
  // A new report begun, or another draft asked for, meanwhile wins.
  if (!g.live() || record.draftLoad !== mine) return;
  record.draftLoad = null;
  if (!report) {
    g.act.setGenerationError(DRAFT_LOAD_FAILED);
    return;
  }
  startNewEditorCase(store);
  deps.ui.caseStarted();
  void deps.closeSidePanels().catch(() => {});

  const s = store.getState();
  s.setReportDraftId(report.id);
  s.setFindingsText(textOr(report.findings_text, ''));
  const subMode = subModeOf(report.report_type ?? 'standard');
  s.setReportSubMode(subMode);
  s.setCriteriaId(subMode === 'checkup' ? (report.criteria_source_id ?? null) : null);
  s.setPatient(patientOfReport(report));
  const aiDraft = typeof report.ai_draft === 'string' && report.ai_draft !== '' ? report.ai_draft : null;
  s.setDraftReport(aiDraft);
  s.setEditorMode(report.report_mode === 'check' ? 'check' : 'report');
  s.setStep(aiDraft ? 1 : 0);
}
