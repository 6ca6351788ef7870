// The consultation calls (camelCase on the wire, unlike the rest of the service).
import { apiGet, apiPost } from '../api/rest';

export interface ConsultConfig {
  enabled: boolean;
  systemPrompt: string;
  model: string;
  maxOutputTokens: number;
  monthlyQuota: number;
  remainingQuota: number;
}

export interface ConsultReply {
  response: string;
  sessionId?: string;
  quota?: { limit: number; remaining: number; resetsAt?: string };
}

export const CONSULT_DISCLAIMER =
  '※本情報は診断支援を目的とした参考情報です。最終的な診断は担当医の判断に基づきます。';

const disabledConfig = (): ConsultConfig => ({
  enabled: false,
  systemPrompt: '',
  model: '',
  maxOutputTokens: 0,
  monthlyQuota: 0,
  remainingQuota: 0,
});

/** Never fails: any failure reads as consultation switched off. */
export async function fetchConsultConfig(): Promise<ConsultConfig> {
  try {
    const a = (await apiGet<Record<string, unknown> | null>('/api/consult/config')) ?? {};
    const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);
    return {
      enabled: a.enabled === true,
      systemPrompt: typeof a.systemPrompt === 'string' ? a.systemPrompt : '',
      model: typeof a.model === 'string' ? a.model : '',
      maxOutputTokens: num(a.maxOutputTokens),
      monthlyQuota: num(a.monthlyQuota),
      remainingQuota: num(a.remainingQuota),
    };
  } catch {
    return disabledConfig();
  }
}

/** The reply, ending with the disclaimer unless the service already gave one. */
export async function sendConsultMessage(request: { message: string; sessionId: string | null }): Promise<ConsultReply> {
  const reply = (await apiPost<ConsultReply | null>('/api/consult/message', {
    message: request.message,
    sessionId: request.sessionId,
  })) ?? { response: '' };
  const response = typeof reply.response === 'string' ? reply.response : '';
  return {
    ...reply,
    response: response.includes('※本情報は') ? response : `${response}\n\n${CONSULT_DISCLAIMER}`,
  };
}
