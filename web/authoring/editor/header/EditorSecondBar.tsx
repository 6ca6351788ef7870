// The editor's second strip: token usage, the picker the sub-mode needs (checkup criteria or
// emergency template), the tool-window openers the user may use and the style-manual picker.
import { useEffect, useState, type ChangeEvent } from 'react';
import { BookIcon, LayersIcon, openPanelWindow, SearchIcon, useAuthStore } from '../../../platform';
import { openKnowledgePage, StyleManualPicker, ToolbarButton } from '../../shared';
import {
  fetchCheckupCriteria,
  fetchDoctorTemplates,
  type CheckupCriterion,
  type DoctorTemplateSummary,
} from '../../service';
import { useEditor, useEditorStoreApi, type ReportSubMode } from '../store';
import { TokenUsageBadge } from './TokenUsageBadge';
import './header.css';

type Opener = Parameters<typeof openPanelWindow>[0];
// The tool windows take the session of the moment of the click; a failure to open one is ignored.
const openWithSession = (command: Opener) => void openPanelWindow(command);

const PICKER_LABELS: Partial<Record<ReportSubMode, string>> = { checkup: '判定基準:', emergency: 'テンプレート:' };

/** The lists the pickers offer; fetched each time their sub-mode is entered while the bar is shown. */
function useSubModeLists(subMode: ReportSubMode) {
  const [criteria, setCriteria] = useState<CheckupCriterion[]>([]);
  const [templates, setTemplates] = useState<DoctorTemplateSummary[]>([]);
  useEffect(() => {
    // Only the answer for the sub-mode still chosen counts: leaving it (or the bar) drops a late one.
    let current = true;
    if (subMode === 'checkup') {
      // Never fails: any failure answers an empty list, which leaves only "選択してください".
      void fetchCheckupCriteria().then((list) => {
        if (current) setCriteria(list);
      });
    } else if (subMode === 'emergency') {
      // A failure keeps what was listed before.
      fetchDoctorTemplates().then(
        (list) => {
          if (current) setTemplates(list);
        },
        () => {},
      );
    }
    return () => {
      current = false;
    };
  }, [subMode]);
  return { criteria, templates };
}

function Picker({ label, value, options, onChange }: {
  label: string;
  value: string | null;
  options: readonly { id: string; text: string }[];
  onChange: (id: string | null) => void;
}) {
  return (
    <select
      className="vq-editor-second__select"
      aria-label={label}
      value={value ?? ''}
      onChange={(e: ChangeEvent<HTMLSelectElement>) => onChange(e.target.value === '' ? null : e.target.value)}
    >
      <option value="">選択してください</option>
      {options.map((o) => (
        <option key={o.id} value={o.id}>
          {o.text}
        </option>
      ))}
    </select>
  );
}

function SecondBarContent() {
  const store = useEditorStoreApi();
  const subMode = useEditor((s) => s.reportSubMode);
  const criteriaId = useEditor((s) => s.criteriaId);
  const templateId = useEditor((s) => s.templateId);
  const user = useAuthStore((s) => s.user);
  const { criteria, templates } = useSubModeLists(subMode);
  const label = PICKER_LABELS[subMode];

  return (
    <div className="vq-editor-second">
      <div className="vq-editor-second__row">
        <TokenUsageBadge />
        {label ? <span className="vq-editor-second__label">{label}</span> : null}
        {subMode === 'checkup' ? (
          <Picker
            label={label!}
            value={criteriaId}
            options={criteria.map((c) => ({ id: c.id, text: c.title }))}
            onChange={(id) => store.getState().setCriteriaId(id)}
          />
        ) : null}
        {subMode === 'emergency' ? (
          <>
            <Picker
              label={label!}
              value={templateId}
              options={templates.map((t) => ({ id: String(t.id), text: t.display_name }))}
              onChange={(id) => store.getState().setTemplateId(id)}
            />
            <button
              type="button"
              className="vq-editor-second__small"
              title="テンプレートエディタを開く"
              onClick={() => openWithSession('open_template_editor')}
            >
              テンプレ編集
            </button>
          </>
        ) : null}
        <span className="vq-editor-second__end">
          {user?.searchQaEnabled === true ? (
            <ToolbarButton icon={<SearchIcon size={13} />} label="AI検索" onClick={() => openWithSession('open_search_qa_panel')} />
          ) : null}
          {user?.aggregationEnabled === true ? (
            <ToolbarButton icon={<LayersIcon size={13} />} label="集約" onClick={() => openWithSession('open_aggregation_view')} />
          ) : null}
          {user?.tnmReferenceEnabled === true ? (
            <ToolbarButton icon={<BookIcon />} label="TNM" onClick={() => openWithSession('open_tnm_ref_panel')} />
          ) : null}
          <StyleManualPicker />
        </span>
      </div>
      {subMode === 'checkup' ? (
        <div className="vq-editor-second__note">
          ※ 判定基準はWeb版の参考情報（ナレッジ管理）から追加できます。
          {/* Every trailing "/" of the base address goes, so the page never gets a double slash. */}
          <button type="button" className="vq-editor-second__link" onClick={openKnowledgePage}>
            Webで開く
          </button>
        </div>
      ) : null}
    </div>
  );
}

/** Not shown in the consultation; its lists are fetched again when it shows once more. */
export function EditorSecondBar() {
  const mode = useEditor((s) => s.editorMode);
  return mode === 'consult' ? null : <SecondBarContent />;
}
