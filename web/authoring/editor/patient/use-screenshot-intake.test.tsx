import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeDesktop } from '../../../platform/testing';
import { json, setupDesktop } from '../../../test/helpers';
import { deferred, serve } from '../../../test/editor-patient-service';
import { createEditorStore, EditorStoreProvider, type EditorFields } from '../store';
import { EditorPatientPane } from './EditorPatientPane';
import { useEditorScreenshotIntake } from './use-screenshot-intake';

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop(['main', 'screenshot-overlay']);
  desktop.handle('open_screenshot_overlay', () => null);
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

/** The screen's share: the intake hook, its chooser and the pane with its busy flag. */
function Screen({ onReportCapture }: { onReportCapture: (image: string) => Promise<void> }) {
  const { startEditorScreenshot, screenshotBusy, chooser } = useEditorScreenshotIntake({ onReportCapture });
  return (
    <>
      <EditorPatientPane onScreenshot={startEditorScreenshot} screenshotBusy={screenshotBusy} onLoadPreviousPatient={() => {}} />
      {chooser}
    </>
  );
}

async function mount(fields: Partial<EditorFields> = {}, onReportCapture = vi.fn(async () => {})) {
  const store = createEditorStore();
  store.setState(fields);
  render(
    <EditorStoreProvider value={store}>
      <Screen onReportCapture={onReportCapture} />
    </EditorStoreProvider>,
  );
  await waitFor(() => expect(desktop.window('main').listenerCount('screenshot-captured-main')).toBe(1));
  return { store, onReportCapture };
}

const deliver = (image: string) => act(() => desktop.window('screenshot-overlay').shell.emitTo('main', 'screenshot-captured-main', image));
const ocrBodies = (service: ReturnType<typeof serve>) => service.to('POST', '/api/ocr').map((c) => c.body as Record<string, unknown>);

describe('editor screenshot intake', () => {
  it('asks what the capture holds, opens the overlay and reads the image with that category', async () => {
    const gate = deferred<void>();
    const service = serve({
      'POST /api/ocr': async () => {
        await gate.promise;
        return json(200, { patient: { patient_id: 'P1', name: '読んだ名前', modality: 'CT' } });
      },
    });
    const { store } = await mount({ patient: { id: 'P1', name: '山田', modality: '' } });
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    const dialog = screen.getByRole('dialog', { name: '何をキャプチャしますか？' });
    expect([...dialog.querySelectorAll('button')].map((b) => b.textContent)).toEqual([
      '🔍 自動識別画面全体から情報を抽出',
      '👤 患者情報患者名・ID・検査種別など',
      '📋 検査目的臨床情報・依頼理由',
      '📄 過去レポート所見・印象を1件として取得',
      'キャンセル',
    ]);
    fireEvent.click(screen.getByRole('button', { name: /👤 患者情報/ }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(1));

    await deliver('IMG1');
    // The closed card is the busy line until the reading is in, then shows the merged patient.
    expect(screen.getByRole('status')).toHaveTextContent('スクリーンショットを解析中...');
    gate.resolve();
    await waitFor(() => expect(screen.getByTestId('patient-card')).toHaveTextContent('患者ID: P1氏名: 山田検査: CT'));
    expect(store.getState().patient).toMatchObject({ name: '山田', modality: 'CT' });
    expect(ocrBodies(service)[0]).toMatchObject({ image: 'IMG1', mode: 'patient' });

    // The category was for that capture only; the next one reads automatically.
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    fireEvent.click(screen.getByRole('button', { name: /🔍 自動識別/ }));
    await deliver('IMG2');
    await waitFor(() => expect(ocrBodies(service)).toHaveLength(2));
    expect(ocrBodies(service)[1]).toMatchObject({ image: 'IMG2', mode: 'full' });
  });

  it('appends the read past reports as read from the screen, and a failure changes nothing', async () => {
    let n = 0;
    serve({
      'POST /api/ocr': () =>
        ++n === 1 ? json(200, { reports: [{ report_date: '2024/01/05', findings: '肝嚢胞', impression: '' }] }) : json(500, { detail: 'x' }),
    });
    const { store } = await mount({ pastReports: [{ reportDate: '2023/01/01', findings: '旧', impression: '', source: 'manual' }] });
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    fireEvent.click(screen.getByRole('button', { name: /📄 過去レポート/ }));
    await deliver('IMG');
    await waitFor(() => expect(store.getState().pastReports).toHaveLength(2));
    expect(store.getState().pastReports[1]).toMatchObject({ findings: '肝嚢胞', dateSource: 'ocr' });
    const before = store.getState();
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    fireEvent.click(screen.getByRole('button', { name: /🔍 自動識別/ }));
    await deliver('IMG');
    await waitFor(() => expect(screen.getByRole('button', { name: 'スクショ' })).toBeEnabled());
    expect(store.getState()).toBe(before);
  });

  it.each([
    ['"キャンセル"', () => fireEvent.click(screen.getByRole('button', { name: 'キャンセル' }))],
    ['a click outside the box', () => fireEvent.click(screen.getByTestId('capture-chooser-backdrop'))],
    ['Escape', () => fireEvent.keyDown(window, { key: 'Escape' })],
  ])('%s closes the chooser without a capture', async (_case, close) => {
    serve({});
    await mount();
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    close();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(0);
  });

  it('in a check at the input step opens the overlay at once and hands the image on, busy until it is taken', async () => {
    const service = serve({});
    const taken = deferred<void>();
    const onReportCapture = vi.fn(() => taken.promise);
    await mount({ editorMode: 'check', currentStep: 0 }, onReportCapture);
    fireEvent.click(screen.getByRole('button', { name: 'スクショ' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(desktop.callsTo('open_screenshot_overlay')).toHaveLength(1));
    await deliver('REPORT');
    expect(onReportCapture).toHaveBeenCalledWith('REPORT');
    expect(screen.getByRole('status')).toHaveTextContent('スクリーンショットを解析中...');
    await act(async () => taken.resolve());
    expect(screen.getByRole('button', { name: 'スクショ' })).toBeEnabled();
    expect(service.calls.filter((c) => c.path === '/api/ocr')).toEqual([]);
  });
});
