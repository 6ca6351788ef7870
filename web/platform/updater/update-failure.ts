// What the doctor is told when an update step fails. The native answer names the step and then
// the updater's own cause, which is English ("Could not resolve host: …"); the cause goes to the
// log only, and the doctor reads the step and what to do in Japanese.
import { failureText } from '../shell';

export const CHECK_FAILED =
  'アップデート確認に失敗しました。ネットワーク接続を確認して、しばらくしてからもう一度お試しください。';
export const INSTALL_FAILED = 'インストールに失敗しました。しばらくしてからもう一度お試しください。';
export const UPDATER_UNAVAILABLE = 'アップデーターの初期化に失敗しました。管理者にお問い合わせください。';

export type UpdateStep = 'check' | 'install';

// The native texts by the step they begin with; an install repeats the check first.
const BY_PREFIX: ReadonlyArray<readonly [string, string]> = [
  ['アップデーターの初期化に失敗しました', UPDATER_UNAVAILABLE],
  ['ヘッダー設定失敗', UPDATER_UNAVAILABLE],
  ['アップデート確認に失敗しました', CHECK_FAILED],
  ['インストールに失敗しました', INSTALL_FAILED],
];

/** The doctor's sentence for a failed update step; the native text itself is logged. */
export function updateFailure(step: UpdateStep, e: unknown, { shown = true } = {}): string {
  const text = failureText(e, '');
  console.warn(`[updater] ${step} failed${shown ? '' : ' (automatic, not shown)'}:`, text || typeof e);
  for (const [prefix, sentence] of BY_PREFIX) if (text.startsWith(prefix)) return sentence;
  return step === 'check' ? CHECK_FAILED : INSTALL_FAILED;
}
