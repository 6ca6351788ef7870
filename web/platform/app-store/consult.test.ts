// @vitest-environment node
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { API, fakeFetch, json, netError, setupDesktop } from '../../test/helpers';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import { CONSULT_DISCLAIMER, fetchConsultConfig, sendConsultMessage } from './consult';

beforeEach(() => {
  setupDesktop();
  useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
});

const OFF = { enabled: false, systemPrompt: '', model: '', maxOutputTokens: 0, monthlyQuota: 0, remainingQuota: 0 };

describe('fetchConsultConfig', () => {
  it('reads the camelCase answer', async () => {
    const f = fakeFetch(json(200, { enabled: true, systemPrompt: 'p', model: 'm', maxOutputTokens: 9, monthlyQuota: 50, remainingQuota: 49 }));
    await expect(fetchConsultConfig()).resolves.toEqual({ enabled: true, systemPrompt: 'p', model: 'm', maxOutputTokens: 9, monthlyQuota: 50, remainingQuota: 49 });
    expect(f.calls[0]!.url).toBe(`${API}/api/consult/config`);
  });

  it.each([
    ['an error status', () => fakeFetch(json(403, { detail: 'no' }))],
    ['an empty answer', () => fakeFetch(new Response('', { status: 200 }))],
    ['an unreachable service, after the retries', () => fakeFetch(netError())],
  ])('answers consultation off on %s', async (_name, arrange) => {
    vi.useFakeTimers();
    arrange();
    const result = fetchConsultConfig();
    await vi.runAllTimersAsync();
    await expect(result).resolves.toEqual(OFF);
  });
});

describe('sendConsultMessage', () => {
  it.each([
    ['without a disclaimer gets one after a blank line', '所見の解釈です。', `所見の解釈です。\n\n${CONSULT_DISCLAIMER}`],
    ['with "※本情報は" anywhere stays as it is', '※本情報は参考です。回答', '※本情報は参考です。回答'],
  ])('an answer %s', async (_name, response, expected) => {
    const f = fakeFetch(json(200, { response, sessionId: 'cs-1', quota: { limit: 5, remaining: 4 } }));
    await expect(sendConsultMessage({ message: '質問', sessionId: null })).resolves.toEqual({
      response: expected,
      sessionId: 'cs-1',
      quota: { limit: 5, remaining: 4 },
    });
    expect(JSON.parse(f.calls[0]!.body as string)).toEqual({ message: '質問', sessionId: null });
  });

  it('passes the helper\'s error on', async () => {
    fakeFetch(json(429, { detail: 'rate_limit: slow down' }));
    await expect(sendConsultMessage({ message: 'q', sessionId: 'cs-1' })).rejects.toMatchObject({ status: 429, detail: 'rate_limit: slow down' });
  });
});
