// The editor window's state and its operations: load, import, export, review, save, close.
import { useCallback, useRef, useState } from 'react';
import { createDoctorTemplate, fetchDoctorTemplateSchema, fetchDoctorTemplates, updateDoctorTemplate } from '../../authoring/service';
import { CLOSE_REQUEST_EVENT, errorText, readCloseRequest, shell, useAuthStore, useShellEvent } from '../../platform';
import {
  DEFAULT_OWNER_LEVEL,
  OWNER_LEVEL_FACILITY,
  OWNER_LEVEL_PERSONAL,
  buildTemplateSaveRequest,
  emptyDoctorTemplate,
  readTemplateFile,
  type TemplateReadFailure,
  templateFileName,
  writeTemplateYaml,
  type DoctorTemplateSchema,
  type DoctorTemplateSummary,
  type OwnerLevel,
} from '../template-schema';
import { reviewTemplate, type TemplateReviewResult } from './review';

export type RightTab = 'preview' | 'review';

export const CLOSE_QUESTION = '変更が保存されていません。閉じますか？';
export const LIST_FAILED = 'テンプレート一覧の取得に失敗しました。';
export const LOAD_FAILED = 'テンプレートの読み込みに失敗しました。';
export const IMPORT_FAILED = 'YAMLの読み込みに失敗しました。ファイル形式を確認してください。';
// Told with their reason: a file past a bound (no change of its form would make it readable), a
// YAML syntax error with the line the library found it on, and a file of several documents.
const TOLD_FAILURES = new Set<TemplateReadFailure>([
  'too-large',
  'too-many-nodes',
  'too-deep',
  'too-many-aliases',
  'too-many-sections',
  'too-many-options',
  'text-too-long',
  'several-documents',
  'invalid-yaml',
]);
export const EXPORT_FAILED = 'YAMLの書き出しに失敗しました: ';

/** Asked when a file with another name is imported over a template held in the service. */
export const replaceQuestion = (fileName: string, heldName: string) =>
  `読み込んだテンプレート「${fileName}」は、DBのテンプレート「${heldName}」と名前が異なります。次の保存でDBのテンプレート「${heldName}」を上書きしますか？\n（「いいえ」を選ぶと新しいテンプレートとして保存されます）`;

export interface TemplateEditorState {
  template: DoctorTemplateSchema;
  templateId: string | null;
  savedVersion: number;
  ownerLevel: OwnerLevel;
  dirty: boolean;
  rightTab: RightTab;
  reviewResult: TemplateReviewResult | null;
  reviewing: boolean;
  saving: boolean;
  listOpen: boolean;
  listLoading: boolean;
  templateList: DoctorTemplateSummary[];
  /** Counts the templates loaded or imported: the form and the preview draw a new one afresh. */
  generation: number;
}

const ownerLevelOf = (level: number, fallback: OwnerLevel): OwnerLevel =>
  level === OWNER_LEVEL_FACILITY || level === OWNER_LEVEL_PERSONAL ? level : fallback;

// Dialog failures (no shell, a closed window) must not break the operation that shows them.
const tell = (text: string) => shell.message(text).catch(() => undefined);

export function useTemplateEditor() {
  const [state, setState] = useState<TemplateEditorState>(() => ({
    template: emptyDoctorTemplate(),
    templateId: null,
    savedVersion: 1,
    ownerLevel: DEFAULT_OWNER_LEVEL,
    dirty: false,
    rightTab: 'preview',
    reviewResult: null,
    reviewing: false,
    saving: false,
    listOpen: false,
    listLoading: false,
    templateList: [],
    generation: 0,
  }));
  // The latest state for the operations that read it after an await.
  const latest = useRef(state);
  latest.current = state;
  // The name of the template that the service holds under templateId.
  const heldName = useRef('');

  const patch = useCallback((changes: Partial<TemplateEditorState>) => {
    setState((s) => {
      const next = { ...s, ...changes };
      latest.current = next;
      return next;
    });
  }, []);

  /** An edit of the template as it stands when React applies it: the form's callbacks stay the same. */
  const update = useCallback((change: (template: DoctorTemplateSchema) => DoctorTemplateSchema) => {
    setState((s) => {
      const next = { ...s, template: change(s.template), dirty: true };
      latest.current = next;
      return next;
    });
  }, []);

  const setRightTab = useCallback((rightTab: RightTab) => patch({ rightTab }), [patch]);
  const setOwnerLevel = useCallback((ownerLevel: OwnerLevel) => patch({ ownerLevel }), [patch]);
  const closeList = useCallback(() => patch({ listOpen: false, listLoading: false }), [patch]);

  const openList = useCallback(async () => {
    patch({ listOpen: true, listLoading: true });
    try {
      const templateList = await fetchDoctorTemplates();
      patch({ templateList, listLoading: false });
    } catch {
      patch({ listOpen: false, listLoading: false });
      await tell(LIST_FAILED);
    }
  }, [patch]);

  const loadEntry = useCallback(
    async (entry: DoctorTemplateSummary) => {
      let schema: DoctorTemplateSchema | null = null;
      try {
        schema = (await fetchDoctorTemplateSchema(String(entry.id))).schema;
      } catch {
        schema = null;
      }
      if (!schema) {
        await tell(LOAD_FAILED);
        return;
      }
      heldName.current = schema.template_name;
      // The entry's revision and level are those of the loaded template: the toolbar shows its
      // revision, and a save keeps it at its level unless the doctor chooses another.
      patch({
        template: schema,
        templateId: String(entry.id),
        savedVersion: entry.version ?? 1,
        ownerLevel: ownerLevelOf(entry.owner_level, latest.current.ownerLevel),
        dirty: false,
        reviewResult: null,
        listOpen: false,
        generation: latest.current.generation + 1,
      });
    },
    [patch],
  );

  const importText = useCallback(
    async (file: Blob) => {
      const read = await readTemplateFile(file);
      if (!read.ok) {
        await tell(TOLD_FAILURES.has(read.reason) ? `${IMPORT_FAILED}\n${read.message}` : IMPORT_FAILED);
        return;
      }
      const template = read.template;
      let templateId = latest.current.templateId;
      // A file of another template would otherwise silently overwrite the one loaded earlier.
      if (templateId !== null && template.template_name !== heldName.current) {
        const replace = await shell.ask(replaceQuestion(template.template_name, heldName.current)).catch(() => true);
        if (!replace) templateId = null;
      }
      patch({ template, templateId, dirty: false, reviewResult: null, generation: latest.current.generation + 1 });
    },
    [patch],
  );

  const exportFile = useCallback(async () => {
    const { template } = latest.current;
    try {
      await shell.invoke('save_text_file', {
        fileName: templateFileName(template),
        contents: writeTemplateYaml(template),
        filterName: 'YAML',
        extensions: ['yaml', 'yml'],
      });
    } catch (e) {
      await tell(EXPORT_FAILED + errorText(e));
    }
    // The unsaved marker stays: a file does not bring the service's copy up to date.
  }, []);

  const review = useCallback(async () => {
    // The review reports on the template as it stands now, whatever is edited meanwhile.
    const yaml = writeTemplateYaml(latest.current.template);
    patch({ reviewing: true, rightTab: 'review' });
    const reviewResult = await reviewTemplate(yaml);
    patch({ reviewing: false, reviewResult });
  }, [patch]);

  const save = useCallback(async () => {
    const { template, templateId, ownerLevel } = latest.current;
    patch({ saving: true });
    const request = buildTemplateSaveRequest(template, ownerLevel);
    // Edits made while the call runs are not in the saved copy: they keep the marker on.
    const unchangedSince = () => latest.current.template === template;
    try {
      if (templateId !== null) {
        const { version } = await updateDoctorTemplate(templateId, request);
        heldName.current = template.template_name;
        patch({ savedVersion: version, dirty: !unchangedSince() && latest.current.dirty, saving: false });
        await tell(`保存しました（v${version}）`);
      } else {
        const { id, version } = await createDoctorTemplate(request);
        heldName.current = template.template_name;
        patch({ templateId: id, savedVersion: version, dirty: !unchangedSince() && latest.current.dirty, saving: false });
        await tell('新規保存しました');
      }
    } catch (e) {
      patch({ saving: false });
      await tell(`保存に失敗しました: ${errorText(e)}`);
    }
  }, [patch]);

  const requestClose = useCallback(async () => {
    try {
      if (latest.current.dirty && !(await shell.ask(CLOSE_QUESTION))) return;
      await shell.close();
    } catch {
      // A failed close leaves the window as it is.
    }
  }, []);

  // The main window asks instead of closing us (a start over, a sign-out): unsaved work is the
  // doctor's to keep or drop. A sign-out takes this window's session away whatever the answer.
  useShellEvent(CLOSE_REQUEST_EVENT, (payload) => {
    if (readCloseRequest(payload).signOut) useAuthStore.setState({ token: null, user: null });
    void requestClose();
  });

  const minimise = useCallback(() => void shell.minimize().catch(() => undefined), []);

  return {
    state,
    update,
    setRightTab,
    setOwnerLevel,
    openList,
    closeList,
    loadEntry,
    importText,
    exportFile,
    review,
    save,
    requestClose,
    minimise,
  };
}
