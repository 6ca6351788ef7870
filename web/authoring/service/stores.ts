// The three small stores of the main window that belong to the report service: the
// integration capabilities, the consultation session and the input-template fill state.
import { defineStore, registerReset } from '../../platform';
import { fetchIntegrationCapabilitiesResult } from './calls';
import type { IntegrationCapabilities } from './records';

/** The work mode whose text box the template was put into. */
export type TemplateHolder = 'chat' | 'editor';

export interface TemplateFillState {
  isTemplateMode: boolean;
  templateText: string;
  /** Whose text holds the template's markers; null when the caller did not say. */
  holder: TemplateHolder | null;
  activateTemplateMode: (text: string, holder?: TemplateHolder) => void;
  deactivateTemplateMode: () => void;
  reset: () => void;
}

export const useTemplateFillStore = defineStore<TemplateFillState>((set) => ({
  isTemplateMode: false,
  templateText: '',
  holder: null,
  activateTemplateMode: (text, holder) => set({ isTemplateMode: true, templateText: text, holder: holder ?? null }),
  deactivateTemplateMode: () => set({ isTemplateMode: false, templateText: '', holder: null }),
  reset: () => set({ isTemplateMode: false, templateText: '', holder: null }),
}));

/** A consultation session ends on the client after 30 minutes. */
export const CONSULT_SESSION_MS = 1_800_000;

export interface ConsultState {
  sessionId: string | null;
  monthlyQuota: number;
  remaining: number;
  /** Whether the session timer runs. */
  timerRunning: boolean;
  setSession: (id: string | null) => void;
  updateQuota: (quota: { limit: number; remaining: number }) => void;
  startSessionTimer: (onExpire: () => void) => void;
  clearSession: () => void;
}

// The timer lives beside the store: a handle is no state to render, and a fresh window (or
// the next test) must not inherit a pending one.
let sessionTimer: ReturnType<typeof setTimeout> | null = null;
const stopTimer = () => {
  if (sessionTimer !== null) clearTimeout(sessionTimer);
  sessionTimer = null;
};
registerReset(stopTimer);

export const useConsultStore = defineStore<ConsultState>((set) => ({
  sessionId: null,
  monthlyQuota: 0,
  remaining: 0,
  timerRunning: false,
  setSession: (id) => set({ sessionId: id }),
  updateQuota: (quota) => set({ monthlyQuota: quota.limit, remaining: quota.remaining }),
  startSessionTimer: (onExpire) => {
    stopTimer();
    sessionTimer = setTimeout(() => {
      sessionTimer = null;
      set({ timerRunning: false });
      onExpire();
    }, CONSULT_SESSION_MS);
    set({ timerRunning: true });
  },
  clearSession: () => {
    stopTimer();
    set({ sessionId: null, timerRunning: false });
  },
}));

export interface CapabilitiesState {
  capabilities: IntegrationCapabilities | null;
  loading: boolean;
  /** The last call failed and `capabilities` holds the failure value. */
  failed: boolean;
  fetchCapabilities: () => Promise<IntegrationCapabilities>;
}

let capabilitiesCall = 0;
registerReset(() => (capabilitiesCall = 0));

export const useCapabilitiesStore = defineStore<CapabilitiesState>((set) => ({
  capabilities: null,
  loading: false,
  failed: false,
  fetchCapabilities: async () => {
    const call = ++capabilitiesCall;
    set({ loading: true });
    const { value, failed } = await fetchIntegrationCapabilitiesResult();
    // Only the latest call's answer is kept: an older one that arrives late is stale.
    if (call === capabilitiesCall) set({ capabilities: value, failed, loading: false });
    return value;
  },
}));
