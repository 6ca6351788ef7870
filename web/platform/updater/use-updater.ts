// The front end's side of self-updating: the check, the install and its progress events. Each
// window that uses the hook has its own state; the progress events reach every window.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShellEvent } from '../shell/use-shell-event';
import { invoke, type UpdateInfo } from '../shell';
import { updateFailure } from './update-failure';

export const UPDATE_PROGRESS_EVENT = 'update-progress';
export const AUTO_CHECK_DELAY_MS = 5000;
export const ERROR_DISPLAY_MS = 5000;

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'ready' | 'error';

export interface Updater {
  status: UpdateStatus;
  updateInfo: UpdateInfo | null;
  error: string;
  progress: number;
  checkForUpdate: () => Promise<void>;
  installUpdate: () => Promise<void>;
  dismiss: () => void;
}

function asUpdateInfo(v: unknown): UpdateInfo | null {
  if (typeof v !== 'object' || v === null || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  if (typeof o.version !== 'string' || !o.version) return null;
  return {
    version: o.version,
    body: typeof o.body === 'string' ? o.body : '',
    date: typeof o.date === 'string' ? o.date : '',
  };
}

function percentOf(payload: unknown): number | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const p = (payload as { percent?: unknown }).percent;
  if (typeof p !== 'number' || !Number.isFinite(p)) return null;
  return Math.min(100, Math.max(0, Math.round(p)));
}

export function useUpdater(autoCheck: boolean): Updater {
  const [status, setStatus] = useState<UpdateStatus>('idle');
  const [updateInfo, setUpdateInfo] = useState<UpdateInfo | null>(null);
  const [error, setError] = useState('');
  const [progress, setProgress] = useState(0);

  // Each check and install takes a new number; a late answer or timer acts only while its
  // number is still the latest, so it never knocks back a state a later operation set.
  // Dismissing takes no number: an install failure after the notice was closed during the
  // download still shows, so the doctor learns that the update did not happen.
  const generation = useRef(0);
  const live = useRef(true);
  const errorTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
      clearTimeout(errorTimer.current);
    };
  }, []);

  const begin = () => {
    clearTimeout(errorTimer.current);
    return ++generation.current;
  };
  const current = (g: number) => live.current && generation.current === g;

  // `asked`: the doctor pressed for it. A failed automatic check is only logged: on a network
  // without the update server (a hospital's) a notice at every start would say nothing new.
  const check = useCallback(async (asked: boolean) => {
    const g = begin();
    setStatus('checking');
    setError('');
    try {
      const info = asUpdateInfo(await invoke('check_for_update'));
      if (!current(g)) return;
      if (info) {
        setUpdateInfo(info);
        setStatus('available');
      } else {
        setStatus('idle');
      }
    } catch (e) {
      if (!current(g)) return;
      const sentence = updateFailure('check', e, { shown: asked });
      if (!asked) {
        setStatus('idle');
        return;
      }
      setError(sentence);
      setStatus('error');
      errorTimer.current = setTimeout(() => {
        if (current(g)) setStatus('idle');
      }, ERROR_DISPLAY_MS);
    }
  }, []);
  const checkForUpdate = useCallback(() => check(true), [check]);

  const installUpdate = useCallback(async () => {
    const g = begin();
    setStatus('downloading');
    setProgress(0);
    try {
      await invoke('install_update');
      // An installer that starts ends this process, so an answer means nothing was installed
      // (the release left the manifest meanwhile): there is nothing to offer any more.
      if (!current(g)) return;
      setUpdateInfo(null);
      setStatus('idle');
    } catch (e) {
      if (!current(g)) return;
      setError(updateFailure('install', e));
      setStatus('error');
    }
  }, []);

  const dismiss = useCallback(() => {
    setStatus('idle');
    setUpdateInfo(null);
  }, []);

  useShellEvent(UPDATE_PROGRESS_EVENT, (payload) => {
    const p = percentOf(payload);
    if (p !== null) setProgress(p);
  });

  useEffect(() => {
    if (!autoCheck) return;
    const timer = setTimeout(() => void check(false), AUTO_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [autoCheck, check]);

  return { status, updateInfo, error, progress, checkForUpdate, installUpdate, dismiss };
}
