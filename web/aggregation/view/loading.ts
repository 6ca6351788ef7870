// Loading the export: by typed path, from the file dialog, or from files dropped on the window.
import { isDoctorText, shell, useSettingsStore } from '../../platform';
import { loadCheckupCsv } from '../dataset';
import { useAggregationStore } from './view-store';

export const LOAD_FAILED = 'CSVの読み込みに失敗しました';
export const DIALOG_FAILED = 'ファイル選択に失敗しました';

// Only the newest load may change the view: a slow earlier file (the saved path at start, say)
// must not replace the one the doctor chose after it.
let loadSeq = 0;

/** Loads `path`; with `save` the path as entered becomes the setting `checkupCsvPath`. */
export async function loadCsv(path: string, save: boolean): Promise<void> {
  const trimmed = path.trim();
  if (!trimmed) return;
  const seq = ++loadSeq;
  const store = useAggregationStore.getState();
  store.set({ csvLoading: true, loadError: '' });
  try {
    const result = await loadCheckupCsv(trimmed);
    if (seq !== loadSeq) return;
    // The dataset is usable at once; the path is written to the settings after (a few round
    // trips to the shell that the doctor need not wait for).
    store.set({
      loaded: result,
      statusLine: `${result.source}（${result.encoding} / 対象${result.memberCount}名）`,
      loadWarning: result.labWarning,
      activeQuery: null,
      selectedCode: null,
      csvLoading: false,
    });
    if (save) await useSettingsStore.getState().save({ checkupCsvPath: trimmed });
  } catch (e) {
    // The shell's refusals are written for the doctor and shown as they are; the page bridge's
    // and the script's own English ("the answer stream broke off") go to the log behind the
    // fixed sentence.
    const text = e instanceof Error ? e.message : '';
    if (!isDoctorText(text)) console.warn('[aggregation] CSV load failed:', text || typeof e);
    if (seq === loadSeq) store.set({ loadError: isDoctorText(text) ? text : LOAD_FAILED });
  } finally {
    if (seq === loadSeq) store.set({ csvLoading: false });
  }
}

export async function chooseCsvFile(): Promise<void> {
  let chosen: string | null;
  try {
    chosen = await shell.openFile({ multiple: false, directory: false, filters: [{ name: '健診システムCSV', extensions: ['csv'] }] });
  } catch {
    useAggregationStore.getState().set({ loadError: DIALOG_FAILED });
    return;
  }
  if (typeof chosen === 'string' && chosen) {
    useAggregationStore.getState().set({ pathInput: chosen });
    await loadCsv(chosen, true);
  }
}

/** Of several dropped files the first CSV, else the first path. */
export function pickDroppedPath(paths: readonly string[]): string | null {
  return paths.find((p) => p.toLowerCase().endsWith('.csv')) ?? paths[0] ?? null;
}

export async function loadDropped(paths: readonly string[]): Promise<void> {
  const path = pickDroppedPath(paths);
  if (!path) return;
  useAggregationStore.getState().set({ pathInput: path });
  await loadCsv(path, true);
}
