// What the doctor is told when an update step fails. The native answer names the step and then
// the cause. Most causes are the updater's own English ("the signature does not match …"): they
// go to the log only, and the doctor reads the step and what to do in Japanese. A cause the
// doctor can act on (no network, a full disk, a package that is not the release offered) comes
// in Japanese and is shown after the step.
import { isDoctorText, thrownMessage } from '../doctor-text/doctor-text';

export const CHECK_FAILED =
  'アップデート確認に失敗しました。ネットワーク接続を確認して、しばらくしてからもう一度お試しください。';
export const INSTALL_FAILED = 'インストールに失敗しました。しばらくしてからもう一度お試しください。';
export const UPDATER_UNAVAILABLE = 'アップデーターの初期化に失敗しました。管理者にお問い合わせください。';

export type UpdateStep = 'check' | 'install';

// The native texts by the step they begin with (an install repeats the check first), and whether
// a Japanese cause after it is shown.
const BY_PREFIX: ReadonlyArray<readonly [string, string, boolean]> = [
  ['アップデーターの初期化に失敗しました', UPDATER_UNAVAILABLE, false],
  ['ヘッダー設定失敗', UPDATER_UNAVAILABLE, false],
  ['アップデート確認に失敗しました', CHECK_FAILED, true],
  ['インストールに失敗しました', INSTALL_FAILED, true],
];

/** The doctor's sentence for a failed update step; the native text itself is logged. */
export function updateFailure(step: UpdateStep, e: unknown, { shown = true } = {}): string {
  const text = thrownMessage(e);
  console.warn(`[updater] ${step} failed${shown ? '' : ' (automatic, not shown)'}:`, text || typeof e);
  for (const [prefix, sentence, withCause] of BY_PREFIX) {
    if (!text.startsWith(prefix)) continue;
    const cause = text.slice(prefix.length).replace(/^:\s*/, '').trim();
    // Written for the doctor when it opens in Japanese; a program's own words ("the installer could
    // not be written: …") stay in the log even when a system text in Japanese follows them.
    return withCause && isDoctorText(cause.slice(0, 1)) ? `${prefix}。${cause.replace(/。$/, '')}。` : sentence;
  }
  return step === 'check' ? CHECK_FAILED : INSTALL_FAILED;
}
