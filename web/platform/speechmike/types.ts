// The SpeechMike vocabulary shared by the native driver, the button map and the settings window
// (the device and LED records the native commands carry are the shell's: platform/shell/commands.ts).
import type { LedConfig } from '../shell';

/** The payload of `speechmike-button`. */
export interface SpeechMikeButtonEvent {
  button: string;
  pressed: boolean;
}

export const LED_OFF: Readonly<LedConfig> = Object.freeze({
  record_green: 0,
  record_red: 0,
  instruction_green: 0,
  instruction_red: 0,
  ins_owr_green: 0,
  ins_owr_red: 0,
  f1: 0,
  f2: 0,
  f3: 0,
  f4: 0,
});

export const SPEECHMIKE_BUTTONS = [
  'scan_end',
  'f1',
  'f2',
  'f3',
  'f4',
  'command',
  'scan_success',
  'record',
  'stop',
  'play',
  'forward',
  'rewind',
  'eol_prio',
  'ins_ovr',
  'instr',
] as const;
export type SpeechMikeButton = (typeof SPEECHMIKE_BUTTONS)[number];

export const BUTTON_LABELS: Readonly<Record<SpeechMikeButton, string>> = {
  record: 'Record（録音）',
  stop: 'Stop（停止）',
  play: 'Play（再生）',
  forward: 'Forward（早送り）',
  rewind: 'Rewind（巻戻し）',
  eol_prio: 'EOL/Priority',
  ins_ovr: 'INS/OVR',
  instr: 'Instruction',
  command: 'Command',
  f1: 'F1',
  f2: 'F2',
  f3: 'F3',
  f4: 'F4',
  scan_end: 'Scan End',
  scan_success: 'Scan Success',
};

/** The buttons the settings window offers for assignment, in its order. */
export const ASSIGNABLE_BUTTONS: readonly SpeechMikeButton[] = (Object.keys(BUTTON_LABELS) as SpeechMikeButton[]).filter(
  (b) => b !== 'scan_end' && b !== 'scan_success',
);

export const SPEECHMIKE_ACTIONS = [
  'none',
  'voice_toggle',
  'voice_stop',
  'newline',
  'backspace',
  'screenshot',
  'next_step',
  'prev_step',
  'report_confirm',
  'tnm_panel',
  'boilerplate_panel',
  'candidate_panel',
  'copy_report',
  'mini_float_toggle',
] as const;
export type SpeechMikeAction = (typeof SPEECHMIKE_ACTIONS)[number];

export const ACTION_LABELS: Readonly<Record<SpeechMikeAction, string>> = {
  none: 'なし',
  voice_toggle: '音声入力（押している間だけ録音）',
  voice_stop: '音声入力 停止',
  newline: '改行（Enter）',
  backspace: '1文字削除（Backspace）',
  screenshot: 'スクリーンショット',
  next_step: '次のステップ（確定）',
  prev_step: '前のステップ',
  report_confirm: 'レポート確定',
  tnm_panel: 'TNM参考パネル',
  boilerplate_panel: '定型文パネル',
  candidate_panel: '候補文章パネル',
  copy_report: 'テキストコピー',
  mini_float_toggle: 'ミニフロート切替',
};

export const SPEECHMIKE_BUTTON_EVENT = 'speechmike-button';
export const SPEECHMIKE_CONNECTED_EVENT = 'speechmike-connected';
export const SPEECHMIKE_DISCONNECTED_EVENT = 'speechmike-disconnected';
export const VOICE_PTT_START_EVENT = 'voice-ptt-start';
export const VOICE_PTT_STOP_EVENT = 'voice-ptt-stop';
