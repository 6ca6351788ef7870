// The editor's mode menu: report creation by sub-mode, the check, and the consultation. It
// changes the mode alone; the case (findings, patient, past reports, drafts) carries over.
import { useAuthStore, type FeatureFlags } from '../../../platform';
import { ModeMenu, offeredModeEntries, SUB_MODE_ENTRIES } from '../../shared';
import { useEditor, useEditorStoreApi, type EditorMode } from '../store';

type OtherMode = Exclude<EditorMode, 'report'>;

// The sub-modes are the chat's (same names, descriptions and flags); the consultation reads
// differently here, as choosing it hands the case over to the chat.
const OTHER_MODES: readonly { id: OtherMode; name: string; description: string; flag?: keyof FeatureFlags }[] = [
  { id: 'check', name: 'レポートチェック', description: '既存レポートの校正・確認' },
  { id: 'consult', name: '診断相談', description: '対話モードに切り替え', flag: 'consultEnabled' },
];

const MODE_NAMES: Record<EditorMode, string> = { report: 'レポート作成', check: 'レポートチェック', consult: '診断相談' };

export function EditorModeMenu() {
  const store = useEditorStoreApi();
  const mode = useEditor((s) => s.editorMode);
  const subMode = useEditor((s) => s.reportSubMode);
  const user = useAuthStore((s) => s.user);

  return (
    <ModeMenu
      label={
        <>
          {MODE_NAMES[mode]}
          {mode === 'report' ? <span className="vq-mode-menu__sub">{SUB_MODE_ENTRIES.find((e) => e.id === subMode)?.name ?? ''}</span> : null}
        </>
      }
      reportItems={offeredModeEntries(SUB_MODE_ENTRIES, user).map((e) => ({
        key: e.id,
        name: e.name,
        description: e.description,
        current: mode === 'report' && subMode === e.id,
        onPick: () => {
          const s = store.getState();
          s.setEditorMode('report');
          s.setReportSubMode(e.id);
        },
      }))}
      otherItems={offeredModeEntries(OTHER_MODES, user).map((e) => ({
        key: e.id,
        name: e.name,
        description: e.description,
        current: mode === e.id,
        // The sub-mode stays as it was, for the way back to report creation.
        onPick: () => store.getState().setEditorMode(e.id),
      }))}
    />
  );
}
