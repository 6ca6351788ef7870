// Step 2's boilerplate save: the folders for the save form.
import type { EditorStore } from '../store';
import { runGuard } from './case-guard';
import type { EditorRunDeps } from './deps';
import { guardedUi } from './generation';
import { folderPaths } from './report-text';

export const FOLDER_RETRY_MS = 500;

/** Loads the folders (once more after an empty list) and shows the save form in every case. */
export async function prepareBoilerplateSave(store: EditorStore, deps: EditorRunDeps): Promise<void> {
  const g = runGuard(store);
  const ui = guardedUi(g, deps);
  ui.setFolderLoadError(false);
  try {
    let loaded = await deps.api.fetchFolders();
    if (loaded.value.length === 0) {
      await deps.clock.sleep(FOLDER_RETRY_MS);
      loaded = await deps.api.fetchFolders();
    }
    if (loaded.value.length > 0) g.act.setBoilerplateFolders(folderPaths(loaded.value));
    else if (loaded.failed) ui.setFolderLoadError(true);
  } catch {
    ui.setFolderLoadError(true);
  }
  g.act.setBoilerplateSavePhase('form');
}
