// The front end's side of the SpeechMike: follows the connection, scans and connects, and turns
// button events into actions through the doctor's button map. voice_toggle never reaches the
// screen: it becomes the push-to-talk events, which the dictation inputs obey.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useSettingsStore } from '../settings/settings-store';
import { emit, invoke, listen, type LedConfig, type SpeechMikeDevice } from '../shell';
import { speechMikeFailure } from './speechmike-failure';
import {
  LED_OFF,
  SPEECHMIKE_BUTTON_EVENT,
  SPEECHMIKE_CONNECTED_EVENT,
  SPEECHMIKE_DISCONNECTED_EVENT,
  VOICE_PTT_START_EVENT,
  VOICE_PTT_STOP_EVENT,
  type SpeechMikeButtonEvent,
} from './types';

export type SpeechMikeStatus = 'disconnected' | 'connected' | 'scanning' | 'error';

export interface SpeechMikeOptions {
  onAction?: (action: string, button: string) => void;
  autoConnect?: boolean;
}

export interface SpeechMike {
  status: SpeechMikeStatus;
  device: SpeechMikeDevice | null;
  error: string;
  scan: () => Promise<SpeechMikeDevice[]>;
  connect: (vendorId: number, productId: number) => Promise<SpeechMikeDevice | null>;
  disconnect: () => Promise<void>;
  setLed: (config: Partial<LedConfig>) => Promise<void>;
}

/** The action the current map gives a button; only the map's own entries count. */
export function mappedAction(map: Record<string, string>, button: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(map, button) ? map[button] : undefined;
}

/**
 * What one button event leads to: a push-to-talk event, an action for the screen, or nothing.
 */
export function decideButton(
  map: Record<string, string>,
  e: SpeechMikeButtonEvent,
): { ptt: string } | { action: string } | null {
  const action = mappedAction(map, e.button);
  if (action === 'voice_toggle') return { ptt: e.pressed ? VOICE_PTT_START_EVENT : VOICE_PTT_STOP_EVENT };
  if (!e.pressed || !action || action === 'none') return null;
  return { action };
}

function isButtonEvent(p: unknown): p is SpeechMikeButtonEvent {
  if (typeof p !== 'object' || p === null) return false;
  const e = p as Record<string, unknown>;
  return typeof e.button === 'string' && typeof e.pressed === 'boolean';
}

export function useSpeechMike(options: SpeechMikeOptions = {}): SpeechMike {
  const [status, setStatus] = useState<SpeechMikeStatus>('disconnected');
  const [device, setDevice] = useState<SpeechMikeDevice | null>(null);
  const [error, setError] = useState('');
  const autoSetting = useSettingsStore((s) => s.settings.speechMikeAutoConnect);

  const onAction = useRef(options.onAction);
  useEffect(() => {
    onAction.current = options.onAction;
  });

  useEffect(() => {
    let live = true;
    const unlisteners: (() => void)[] = [];
    const subscribe = async <T>(event: string, handler: (payload: T) => void) => {
      try {
        const unlisten = await listen<T>(event, (payload) => {
          if (live) handler(payload);
        });
        if (live) unlisteners.push(unlisten);
        else unlisten();
      } catch {
        // An event the window cannot subscribe to is only not followed here.
      }
    };
    void (async () => {
      await subscribe<unknown>(SPEECHMIKE_BUTTON_EVENT, (payload) => {
        if (!isButtonEvent(payload)) return;
        // Read at each event, so a changed assignment applies at once.
        const map = useSettingsStore.getState().settings.speechMikeButtonMap;
        const outcome = decideButton(map, payload);
        if (!outcome) return;
        if ('ptt' in outcome) void emit(outcome.ptt).catch(() => {});
        else onAction.current?.(outcome.action, payload.button);
      });
      if (!live) return;
      await subscribe<SpeechMikeDevice>(SPEECHMIKE_CONNECTED_EVENT, (payload) => {
        setDevice(payload);
        setStatus('connected');
      });
      if (!live) return;
      await subscribe<unknown>(SPEECHMIKE_DISCONNECTED_EVENT, () => {
        setStatus('disconnected');
        setDevice(null);
      });
      if (!live) return;
      try {
        const current = await invoke('speechmike_get_device');
        if (live && current) {
          setDevice(current);
          setStatus('connected');
        }
      } catch {
        // ignored: the device is learned from the next event instead
      }
    })();
    return () => {
      live = false;
      unlisteners.splice(0).forEach((fn) => fn());
    };
  }, []);

  const wantAuto = options.autoConnect === true && autoSetting === true;
  useEffect(() => {
    if (!wantAuto) return;
    let live = true;
    void (async () => {
      try {
        if (await invoke('speechmike_is_connected')) return;
        if (!live) return;
        const list = await invoke('speechmike_scan');
        if (!live || !Array.isArray(list) || list.length === 0) return;
        const first = list[0]!;
        const connected = await invoke('speechmike_connect', {
          vendorId: first.vendor_id,
          productId: first.product_id,
        });
        if (!live) return;
        setDevice(connected);
        setStatus('connected');
      } catch {
        // Automatic connection fails silently; the settings window shows the device list.
      }
    })();
    return () => {
      live = false;
    };
  }, [wantAuto]);

  const scan = useCallback(async () => {
    setStatus('scanning');
    setError('');
    try {
      const list = await invoke('speechmike_scan');
      setStatus('disconnected');
      return Array.isArray(list) ? list : [];
    } catch (e) {
      setError(speechMikeFailure(e));
      setStatus('error');
      return [];
    }
  }, []);

  const connect = useCallback(async (vendorId: number, productId: number) => {
    setError('');
    try {
      const connected = await invoke('speechmike_connect', { vendorId, productId });
      setDevice(connected);
      setStatus('connected');
      return connected;
    } catch (e) {
      setError(speechMikeFailure(e));
      setStatus('error');
      return null;
    }
  }, []);

  const disconnect = useCallback(async () => {
    try {
      await invoke('speechmike_disconnect');
    } catch {
      // the device is treated as gone either way
    }
    setDevice(null);
    setStatus('disconnected');
  }, []);

  const setLed = useCallback(async (config: Partial<LedConfig>) => {
    try {
      await invoke('speechmike_set_led', { config: { ...LED_OFF, ...config } });
    } catch {
      // LED states are decoration; a failure is not shown
    }
  }, []);

  return { status, device, error, scan, connect, disconnect, setLed };
}
