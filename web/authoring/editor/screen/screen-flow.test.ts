import { describe, expect, it, vi } from 'vitest';
import { deferred, manualClock } from '../../../test/chat-workflow';
import { fakeEditorApi } from '../../../test/editor-runs-fake';
import { createEditorStore } from '../store';
import { DRAFT_SAVE_FAILED, REPLACE_FINDINGS_QUESTION, createEditorScreen, type EditorScreenServices } from './screen-flow';
import { SAVING_DRAFT } from './screen-state';
import { structuredInputText } from './rules';
import type { DoctorTemplateSchema } from '../../service';

function services(over: Partial<EditorScreenServices> = {}): EditorScreenServices {
  return {
    ask: vi.fn(async () => false),
    stopVoice: vi.fn(async () => {}),
    copyText: vi.fn(async () => {}),
    openTnmPanel: vi.fn(async () => {}),
    openFindingsPanel: vi.fn(async () => {}),
    appendReportCapture: vi.fn(async () => {}),
    saveSettings: vi.fn(async () => {}),
    switchToChat: vi.fn(),
    endTemplateMode: vi.fn(),
    loadPreviousPatient: vi.fn(async () => {}),
    ...over,
  };
}

/** The screen over an editor holding typed findings, its runs on a fake service and clock. */
function typedCase(s = services(), api = fakeEditorApi()) {
  const editor = createEditorStore();
  editor.getState().setFindingsText('右肺に結節');
  const flow = createEditorScreen(editor, { api: api.api, clock: manualClock(), closeSidePanels: async () => {} }, s);
  return { editor, flow, api };
}

const shiftEnter = (over: Partial<KeyboardEvent> = {}) =>
  ({ key: 'Enter', shiftKey: true, repeat: false, isComposing: false, keyCode: 13, preventDefault: vi.fn(), stopPropagation: vi.fn(), ...over }) as unknown as KeyboardEvent;

describe('the editor screen without React', () => {
  it('holds a new report back while work is unsaved; saved first, the new case begins once the save is in', async () => {
    const save = deferred<{ reportId: string; updatedAt: string }>();
    const { editor, flow, api } = typedCase(services(), fakeEditorApi({ saveReportDraft: vi.fn(() => save.promise) }));
    flow.startNewReport();
    const work = flow.screen.getState().pendingWork!;
    expect(work).toEqual({ purpose: 'new' });
    const saving = flow.saveThenProceed(work);
    expect(flow.screen.getState()).toMatchObject({ pendingWork: null, saving: true, busyMessage: SAVING_DRAFT });
    expect(api.calls.saveReportDraft).toHaveBeenCalledWith(expect.objectContaining({ status: 'draft', reportMode: 'create' }));
    expect(editor.getState().findingsText).toBe('右肺に結節');
    save.resolve({ reportId: 'd-1', updatedAt: '' });
    await saving;
    expect(editor.getState().findingsText).toBe('');
    expect(flow.screen.getState()).toMatchObject({ saving: false, busyMessage: '' });
  });

  it('a failed draft save keeps the case and says so', async () => {
    const { editor, flow } = typedCase(services(), fakeEditorApi({ saveReportDraft: vi.fn(async () => Promise.reject(new Error('500'))) }));
    flow.startNewReport();
    await flow.saveThenProceed(flow.screen.getState().pendingWork!);
    expect(editor.getState()).toMatchObject({ findingsText: '右肺に結節', generationError: DRAFT_SAVE_FAILED });
    expect(flow.screen.getState().saving).toBe(false);
  });

  it('Shift+Enter presses the main button, except while the screen asks something or in the consultation', async () => {
    const { editor, flow, api } = typedCase();
    flow.set({ historyOpen: true });
    flow.onWindowKey(shiftEnter());
    flow.set({ historyOpen: false });
    editor.getState().setEditorMode('consult');
    flow.onWindowKey(shiftEnter());
    expect(api.calls.generateReport).not.toHaveBeenCalled();
    expect(api.calls.streamGenerateReport).not.toHaveBeenCalled();
    editor.getState().setEditorMode('report');
    const key = shiftEnter({ key: 'Enter' });
    flow.onWindowKey(key);
    expect(key.preventDefault).toHaveBeenCalled();
    await vi.waitFor(() => expect(api.calls.generateReport.mock.calls.length + api.calls.streamGenerateReport.mock.calls.length).toBe(1));
  });

  it.each([
    ['kept when the doctor says no', false],
    ['replaced when the doctor says yes', true],
  ])('typed findings before a structured input are asked about, and %s', async (_what, replace) => {
    const s = services({ ask: vi.fn(async () => replace) });
    const { editor, flow } = typedCase(s);
    const schema = { fields: [{ key: 'f', label: '所見', type: 'text' }] } as unknown as DoctorTemplateSchema;
    editor.setState({ templateSchema: schema });
    await flow.submitStructuredInput({ f: 'あり' }, '');
    expect(s.ask).toHaveBeenCalledWith(REPLACE_FINDINGS_QUESTION);
    expect(editor.getState().structuredFindings).toEqual({ f: 'あり' });
    expect(editor.getState().findingsText).toBe(replace ? structuredInputText(schema, { f: 'あり' }, '') : '右肺に結節');
  });

  it('hands the work over to the chat and remembers it', () => {
    const s = services();
    typedCase(s).flow.handOverToChat();
    expect(s.switchToChat).toHaveBeenCalled();
    expect(s.saveSettings).toHaveBeenCalledWith({ workMode: 'chat' });
  });
});
