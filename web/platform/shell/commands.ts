// Every native command of the shell with its arguments and its result: `invoke` takes only
// these names (built-in `plugin:` commands go through the shell module's own functions).
// A test reads the dispatcher's table and fails when this map and it differ.

/** A SpeechMike connected or listed, as `speechmike_scan` and `speechmike_connect` answer it. */
export interface SpeechMikeDevice {
  vendor_id: number;
  product_id: number;
  name: string;
  serial: string;
}

/** Two-bit LED codes of a SpeechMike, in the order of the array form (`speechmike_set_led`). */
export interface LedConfig {
  record_green: number;
  record_red: number;
  instruction_green: number;
  instruction_red: number;
  ins_owr_green: number;
  ins_owr_red: number;
  f1: number;
  f2: number;
  f3: number;
  f4: number;
}

/** An update `check_for_update` found. */
export interface UpdateInfo {
  version: string;
  body: string;
  date: string;
}

/** A picture of the screen as the shell holds it: `width` × `height` RGBA pixels, rows top-down. */
export interface ScreenPicture {
  width: number;
  height: number;
  bytes: Uint8Array<ArrayBuffer>;
}

/** The decoded checkup export that `read_checkup_csv` answers. */
export interface CheckupCsvData {
  headers: string[];
  rows: string[][];
  encoding: string;
  path: string;
  mtime_ms: number;
  /** The columns the records bring, when the call asked for some. */
  columns?: number[];
}

/** A key the shell could not have for one of the three global hotkeys. */
export interface HotkeyRegistrationFailure {
  setting: 'hotkey' | 'boilerplateHotkey' | 'pttHotkey';
  key: string;
  reason: string;
}

type Command<Args, Result> = { args: Args; result: Result };
type NoArgs = Record<never, never>;
type Opener = Command<{ initData?: string }, null>;
type KeyPair = Command<{ oldKey: string; newKey: string }, null>;

/** A saved position; a missing coordinate lets the shell choose. */
type SavedPosition<X extends string, Y extends string> = { [K in X | Y]?: number };

export interface NativeCommands {
  open_url: Command<{ url: string }, null>;
  get_app_version: Command<NoArgs, string>;
  set_always_on_top: Command<{ enabled: boolean }, null>;
  close_side_panel: Command<{ label: string }, null>;
  update_hotkey: KeyPair;
  update_boilerplate_hotkey: KeyPair;
  update_ptt_hotkey: KeyPair;
  /** The stored keys of the three hotkeys as one set; a missing or empty one keeps its key. */
  apply_hotkeys: Command<
    { hotkey?: string; boilerplateHotkey?: string; pttHotkey?: string },
    { failed: HotkeyRegistrationFailure[] }
  >;
  register_template_shortcut: Command<{ shortcutKey: string; templateId: string }, null>;
  unregister_template_shortcut: Command<{ shortcutKey: string; templateId: string }, null>;
  open_settings_window: Opener;
  close_settings_window: Command<NoArgs, null>;
  open_aggregation_view: Opener;
  close_aggregation_view: Command<NoArgs, null>;
  open_template_editor: Opener;
  close_template_editor: Command<NoArgs, null>;
  open_review_panel: Opener;
  open_search_qa_panel: Opener;
  open_tnm_ref_panel: Opener;
  open_key_image_panel: Opener;
  open_hints_panel: Opener;
  open_boilerplate_panel: Opener;
  open_negative_findings_panel: Opener;
  open_template_gen_panel: Opener;
  open_candidate_panel: Opener;
  position_main_window: Command<SavedPosition<'savedX', 'savedY'>, null>;
  open_mini_float: Command<SavedPosition<'posX', 'posY'>, null>;
  close_mini_float: Command<SavedPosition<'savedX', 'savedY'>, null>;
  open_screenshot_overlay: Command<NoArgs, null>;
  close_screenshot_overlay: Command<NoArgs, null>;
  /**
   * The picture of the screen the overlay stands on, where no compositor shows the screen
   * through it: its RGBA pixels, rows top-down, in physical pixels.
   */
  get_screenshot_backdrop: Command<NoArgs, ScreenPicture | null>;
  set_key_image_screenshot_flag: Command<NoArgs, null>;
  /** The image (an RGBA PNG in Base64) goes to its window by event and is also the answer. */
  capture_region: Command<
    { x: number; y: number; width: number; height: number; overlayOriginX: number; overlayOriginY: number },
    string
  >;
  transfer_report: Command<{ text: string }, null>;
  /**
   * `headersOnly`: the header row alone (`rows` empty, a plain answer). `columns`: each record
   * after the header row brings only these columns, in this order (the answer echoes them).
   */
  read_checkup_csv: Command<{ path: string; headersOnly?: boolean; columns?: number[] }, CheckupCsvData>;
  save_ocr_debug: Command<{ imageBase64: string; responseJson: string; category: string }, null>;
  /**
   * Asks where to save (the save dialog, `fileName` proposed) and writes `contents` there as
   * UTF-8; answers the path written, or null when the doctor cancelled. The page never names a
   * path: the shell writes only where the doctor chose. Granted to the template editor only.
   */
  save_text_file: Command<{ fileName: string; contents: string; filterName?: string; extensions?: string[] }, string | null>;
  check_for_update: Command<NoArgs, UpdateInfo | null>;
  install_update: Command<NoArgs, null>;
  speechmike_scan: Command<NoArgs, SpeechMikeDevice[]>;
  speechmike_connect: Command<{ vendorId: number; productId: number }, SpeechMikeDevice>;
  speechmike_disconnect: Command<NoArgs, null>;
  speechmike_set_led: Command<{ config: LedConfig }, null>;
  speechmike_is_connected: Command<NoArgs, boolean>;
  speechmike_get_device: Command<NoArgs, SpeechMikeDevice | null>;
}

export type NativeCommandName = keyof NativeCommands;
export type CommandArgsOf<K extends NativeCommandName> = NativeCommands[K]['args'];
export type CommandResultOf<K extends NativeCommandName> = NativeCommands[K]['result'];

/** The commands whose answer is a table of `headers` and `rows` (streamed by the shell). */
export type TableCommandName = {
  [K in NativeCommandName]: NativeCommands[K]['result'] extends { headers: string[]; rows: string[][] } ? K : never;
}[NativeCommandName];

/** The commands that open a window with init data. */
export type WindowOpenerCommand = {
  [K in NativeCommandName]: NativeCommands[K] extends Opener ? K : never;
}[NativeCommandName];

/** Arguments may be left out only where every one is optional. */
export type InvokeArgs<K extends NativeCommandName> = Partial<CommandArgsOf<K>> extends CommandArgsOf<K>
  ? [args?: CommandArgsOf<K>]
  : [args: CommandArgsOf<K>];

/** The names at run time, for the test that compares them with the dispatcher's table. */
export const NATIVE_COMMAND_NAMES = Object.keys({
  open_url: 1,
  get_app_version: 1,
  set_always_on_top: 1,
  close_side_panel: 1,
  update_hotkey: 1,
  update_boilerplate_hotkey: 1,
  update_ptt_hotkey: 1,
  apply_hotkeys: 1,
  register_template_shortcut: 1,
  unregister_template_shortcut: 1,
  open_settings_window: 1,
  close_settings_window: 1,
  open_aggregation_view: 1,
  close_aggregation_view: 1,
  open_template_editor: 1,
  close_template_editor: 1,
  open_review_panel: 1,
  open_search_qa_panel: 1,
  open_tnm_ref_panel: 1,
  open_key_image_panel: 1,
  open_hints_panel: 1,
  open_boilerplate_panel: 1,
  open_negative_findings_panel: 1,
  open_template_gen_panel: 1,
  open_candidate_panel: 1,
  position_main_window: 1,
  open_mini_float: 1,
  close_mini_float: 1,
  open_screenshot_overlay: 1,
  close_screenshot_overlay: 1,
  get_screenshot_backdrop: 1,
  set_key_image_screenshot_flag: 1,
  capture_region: 1,
  transfer_report: 1,
  read_checkup_csv: 1,
  save_ocr_debug: 1,
  save_text_file: 1,
  check_for_update: 1,
  install_update: 1,
  speechmike_scan: 1,
  speechmike_connect: 1,
  speechmike_disconnect: 1,
  speechmike_set_led: 1,
  speechmike_is_connected: 1,
  speechmike_get_device: 1,
} satisfies Record<NativeCommandName, 1>) as NativeCommandName[];
