// What the chat input offers in each chat phase. A phase without a profile leaves the input
// inactive: no placeholder, no buttons, no voice.

export interface ChatInputProfile {
  placeholder: string;
  /** Grows to 200 px instead of 100 px. */
  expandable: boolean;
  /** Push-to-talk dictation. */
  voice: boolean;
  /** The panel buttons, the negative-findings button and the boilerplate typeahead. */
  actions: boolean;
  /** The screenshot button. */
  screenshot: boolean;
  /** One line only (a patient id): a plain Enter sends, as Shift+Enter does, and types no line break. */
  singleLine?: boolean;
}

export const CHAT_INPUT_PROFILES: Readonly<Record<string, ChatInputProfile>> = {
  patient_id_input: { placeholder: '患者IDを入力...', expandable: false, voice: false, actions: false, screenshot: false, singleLine: true },
  findings_input: {
    placeholder: '所見を入力してください（キーワードでもOK）...',
    expandable: true,
    voice: true,
    actions: true,
    screenshot: false,
  },
  draft_review: { placeholder: '修正指示を入力（任意）...', expandable: false, voice: false, actions: false, screenshot: false },
  check_input: { placeholder: 'チェックしたいレポートを貼り付け...', expandable: true, voice: true, actions: false, screenshot: true },
  consult_chat: { placeholder: '画像所見や鑑別診断について質問...', expandable: true, voice: true, actions: false, screenshot: true },
};

export const profileFor = (phase: string): ChatInputProfile | null =>
  Object.prototype.hasOwnProperty.call(CHAT_INPUT_PROFILES, phase) ? CHAT_INPUT_PROFILES[phase]! : null;

export const EXPANDED_MAX_HEIGHT = 200;
export const COMPACT_MAX_HEIGHT = 100;
