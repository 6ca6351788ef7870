// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, useAuthStore, useSettingsStore } from '../../platform';
import { API, fakeFetch, hang, json, setupDesktop } from '../../test/helpers';
import type { FakeDesktop } from '../../platform/testing';
import { fetchPastReportHints, generateNegativeFindings, parseDocument } from './calls';
import { SESSION_FILE, readLastSession, writeLastSession } from './session';
import { CONSULT_SESSION_MS, useCapabilitiesStore, useConsultStore, useTemplateFillStore } from './stores';

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = setupDesktop(['main']);
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

describe('useConsultStore', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it('keeps the session and the quota', () => {
    const s = useConsultStore.getState();
    s.setSession('cs-1');
    s.updateQuota({ limit: 50, remaining: 49 });
    expect(useConsultStore.getState()).toMatchObject({ sessionId: 'cs-1', monthlyQuota: 50, remaining: 49 });
    s.clearSession();
    expect(useConsultStore.getState()).toMatchObject({ sessionId: null, monthlyQuota: 50, remaining: 49 });
  });

  it('calls back after 30 minutes, and a new start replaces the running timer', () => {
    const first = vi.fn();
    const second = vi.fn();
    const { startSessionTimer } = useConsultStore.getState();
    startSessionTimer(first);
    vi.advanceTimersByTime(CONSULT_SESSION_MS - 1000);
    startSessionTimer(second);
    expect(useConsultStore.getState().timerRunning).toBe(true);
    vi.advanceTimersByTime(CONSULT_SESSION_MS - 1);
    expect(second).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(useConsultStore.getState().timerRunning).toBe(false);
    expect(CONSULT_SESSION_MS).toBe(1_800_000);
  });

  it('clearing the session stops the timer', () => {
    const expire = vi.fn();
    useConsultStore.getState().setSession('cs-1');
    useConsultStore.getState().startSessionTimer(expire);
    useConsultStore.getState().clearSession();
    vi.advanceTimersByTime(CONSULT_SESSION_MS * 2);
    expect(expire).not.toHaveBeenCalled();
    expect(useConsultStore.getState().timerRunning).toBe(false);
  });
});

describe('useTemplateFillStore', () => {
  it('turns template mode on with its text and off again', () => {
    useTemplateFillStore.getState().activateTemplateMode('右肺?? mm');
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: true, templateText: '右肺?? mm' });
    useTemplateFillStore.getState().deactivateTemplateMode();
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: false, templateText: '' });
    useTemplateFillStore.getState().activateTemplateMode('x');
    useTemplateFillStore.getState().reset();
    expect(useTemplateFillStore.getState()).toMatchObject({ isTemplateMode: false, templateText: '' });
  });
});

describe('useCapabilitiesStore', () => {
  it('stores the answer, or the failure value with the failure noted', async () => {
    fakeFetch(json(200, { has_api: true, has_ocr: true, adapter_type: 'hl7', api_healthy: true }), json(503, {}));
    const store = useCapabilitiesStore;
    const pending = store.getState().fetchCapabilities();
    expect(store.getState().loading).toBe(true);
    await expect(pending).resolves.toMatchObject({ has_api: true });
    expect(store.getState()).toMatchObject({ loading: false, failed: false, capabilities: { has_api: true, api_healthy: true } });
    await store.getState().fetchCapabilities();
    expect(store.getState()).toMatchObject({
      loading: false,
      failed: true,
      capabilities: { has_api: false, has_ocr: true, adapter_type: null, api_healthy: false },
    });
  });

  it('keeps the latest call\'s answer when an older one arrives late', async () => {
    let release: (r: Response) => void = () => {};
    fakeFetch(
      () => new Promise<Response>((resolve) => (release = resolve)),
      json(200, { has_api: true, has_ocr: true, adapter_type: null, api_healthy: true }),
    );
    const older = useCapabilitiesStore.getState().fetchCapabilities();
    await useCapabilitiesStore.getState().fetchCapabilities();
    release(json(200, { has_api: false, has_ocr: false, adapter_type: null, api_healthy: false }));
    await older;
    expect(useCapabilitiesStore.getState().capabilities).toMatchObject({ has_api: true, api_healthy: true });
  });
});

describe('session.json', () => {
  const patient = { id: 'P1', name: '検証 花子', clinicalInfo: '咳嗽' };
  const reports = [{ reportDate: '2024/01/05', findings: 'F', impression: 'I', source: 'ocr' as const }];
  const signIn = (id: string) => useAuthStore.getState().setAuth(`tok-${id}`, { id } as never);
  beforeEach(() => signIn('u-a'));

  it('writes both keys with their doctor and saves; reads them back', async () => {
    await writeLastSession(patient, reports);
    expect(desktop.storeFile(SESSION_FILE)).toEqual({ lastUserId: 'u-a', lastPatient: patient, lastPastReports: reports });
    await expect(readLastSession()).resolves.toEqual({ lastPatient: patient, lastPastReports: reports });
  });

  it('offers another doctor nothing of it, and writes nothing without a doctor', async () => {
    await writeLastSession(patient, reports);
    signIn('u-b');
    await expect(readLastSession()).resolves.toEqual({ lastPatient: null, lastPastReports: [] });
    useAuthStore.setState({ token: null, user: null });
    await expect(readLastSession()).resolves.toEqual({ lastPatient: null, lastPastReports: [] });
    await writeLastSession({ id: 'P2', name: 'x' }, []);
    expect(desktop.storeFile(SESSION_FILE)).toMatchObject({ lastUserId: 'u-a', lastPatient: patient });
  });

  it.each([
    ['no file', undefined, { lastPatient: null, lastPastReports: [] }],
    ['no past reports', { lastUserId: 'u-a', lastPatient: patient }, { lastPatient: patient, lastPastReports: [] }],
    ['values of the wrong kind', { lastUserId: 'u-a', lastPatient: 'x', lastPastReports: { a: 1 } }, { lastPatient: null, lastPastReports: [] }],
    // A file written before it named its doctor could be anyone's.
    ['no doctor named', { lastPatient: patient, lastPastReports: reports }, { lastPatient: null, lastPastReports: [] }],
  ])('%s', async (_name, contents, expected) => {
    if (contents) desktop.seedStoreFile(SESSION_FILE, contents);
    await expect(readLastSession()).resolves.toEqual(expected);
  });
});

describe('longer time-outs', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  it.each([
    ['past-report hints', () => fetchPastReportHints({ pastReportsText: 'x' }), 90_000],
    ['document parsing', () => parseDocument(new Blob(['x'])), 90_000],
    ['negative findings', () => generateNegativeFindings({}), 60_000],
  ])('%s waits %i ms', async (_name, run, ms) => {
    fakeFetch(hang);
    const failed = run().then(
      () => 'answered',
      () => 'timed out',
    );
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(await Promise.race([failed, Promise.resolve('pending')])).toBe('pending');
    await vi.advanceTimersByTimeAsync(1);
    await expect(failed).resolves.toBe('timed out');
  });
});
