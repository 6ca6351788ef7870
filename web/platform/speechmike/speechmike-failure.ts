// What the doctor reads when a SpeechMike command fails. The shell's texts are Japanese, some
// ending in the HID layer's English cause ("デバイスを開けません: hidapi error: No such device"):
// such a cause goes to the log only, and the doctor reads the step and what to do, as for the
// updater's failures.
import { errorText, isDoctorText } from '../doctor-text/doctor-text';

export const SETUP_FAILED = 'SpeechMike を使う準備ができませんでした。プログラムを再起動してから、もう一度お試しください。';
export const OPEN_FAILED = 'デバイスを開けません。SpeechMike を挿し直してから、もう一度お試しください。';
export const DEVICE_FAILED = 'SpeechMike を操作できませんでした。挿し直してから、もう一度お試しください。';

// The native texts by the step they begin with.
const BY_LEAD: Readonly<Record<string, string>> = {
  'HID API 初期化失敗': SETUP_FAILED,
  デバイスを開けません: OPEN_FAILED,
  'non-blocking 設定失敗': OPEN_FAILED,
};

/** The doctor's sentence for a failed SpeechMike command; an English cause is logged. */
export function speechMikeFailure(e: unknown): string {
  const text = errorText(e);
  const cut = text.indexOf(': ');
  const lead = cut < 0 ? text : text.slice(0, cut);
  const cause = cut < 0 ? '' : text.slice(cut + 2);
  // The shell's own sentences, and a step with a cause of its own in Japanese (a node the user
  // may not open). The HID layer's text stays out even where the system put Japanese in it.
  const ownCause = cut < 0 || (isDoctorText(cause) && !cause.startsWith('hidapi error'));
  if (isDoctorText(lead) && ownCause) return text;
  console.warn('[speechmike] command failed:', text);
  return BY_LEAD[lead] ?? DEVICE_FAILED;
}
