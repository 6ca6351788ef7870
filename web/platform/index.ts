// What the other folders use of the client platform. The window router and the main window's
// root are not here: only the entry mounts them, and they import the other folders.
export * as shell from './shell';
export { errorText, failureText, isDoctorText } from './doctor-text/doctor-text';
export { isRecord, str } from './wire/wire';
export type { Store } from './shell';
export { defineLocalStore, defineStore, registerReset } from './stores/define-store';
export { defineReducerStore } from './stores/reducer-store';
export type { ReducerStore } from './stores/reducer-store';

export { PRODUCTION_API_BASE_URL, defaultSettings, useSettingsStore } from './settings/settings-store';
export type { Settings } from './settings/settings-store';

// Line icons for the feature folders' own controls.
export {
  BookIcon,
  CheckIcon,
  ChevronDownIcon,
  ClockIcon,
  CloseIcon,
  DocumentIcon,
  LayersIcon,
  MinusIcon,
  NewDocumentIcon,
  SearchIcon,
} from './ui/icons';
export { CameraIcon, CopyIcon, ExitIcon, MicIcon, WarningIcon } from './ui/icons';
export { dragWindowFromBar } from './ui/drag-region';
export { GrowingText } from './ui/growing-text';
export { isImeKey, isRealEnter } from './keys/ime';

export {
  ApiError,
  apiDelete,
  apiGet,
  apiPatch,
  apiPost,
  apiPostForm,
  apiPut,
  authHeaders,
  endRefusedSession,
  getApiBaseUrl,
  isUnauthorizedError,
  resolveApiUrl,
  UNREACHABLE_MESSAGE,
} from './api/rest';

export { useAppStore } from './app-store/app-store';
export type { AppState, ChatMode, Screen, SubMode } from './app-store/app-store';
export { chatMessagesFromWire, chatMessagesToWire, createMsgId } from './app-store/records';
export type {
  ChatChoice,
  ChatMessage,
  Patient,
  PastReport,
  ReportDraft,
  SessionReportEntry,
  WireChatMessage,
} from './app-store/records';
export { fetchConsultConfig, sendConsultMessage } from './app-store/consult';
export type { ConsultConfig, ConsultReply } from './app-store/consult';

export { TOKEN_LEFT_BEHIND, getAuthToken, tellTokenLeftBehind, useAuthStore } from './auth/auth-store';

// The one owner of the case, shared by the chat and the editor.
export { currentCase, endCase, endsSession, onCaseEnd } from './case/case-owner';
export type { CaseEnd, CaseTicket } from './case/case-owner';
export type { FeatureFlags, User } from './auth/user';

// The panel window frame: init data, start-up, header and loading ring, text exchange, close.
export {
  encodeInitData,
  openHintsPanel,
  openPanelWindow,
  readHintsInitData,
  readInitData,
} from './window-frame/init-data';
export type { PanelInitData } from './window-frame/init-data';
export { STARTUP, bootstrapPanelWindow } from './window-frame/bootstrap';

export {
  PANEL_INSERT_TEXT_EVENT,
  PANEL_REMOVE_TEXT_EVENT,
  PANEL_REPLACE_TEXT_EVENT,
  appendPanelText,
  closePanelWindow,
  emitPanelText,
  removePanelText,
  usePanelTextEvents,
} from './window-frame/panel-text';

export { PanelHeader, PanelLoading, PanelWindow } from './window-frame/PanelFrame';

// The text form of a boilerplate template's global shortcut and the keys it may not take.
export {
  SHORTCUT_KEYS,
  SHORTCUT_MODIFIERS,
  formatTemplateShortcut,
  parseTemplateShortcut,
  sameTemplateShortcut,
  templateShortcutRefusal,
} from './hotkeys/template-shortcut';
export type { ShortcutModifier, ShortcutSelection } from './hotkeys/template-shortcut';
export { useShellEvent } from './shell/use-shell-event';
export { onNextFrame, pageTurn } from './paint/next-frame';
export { takeKeyPress } from './keys/key-press';
export { useOneFrameLonger } from './paint/one-frame-longer';
export { frameBatch } from './paint/frame-batch';

export { StickToBottomContext, useStickToBottom, useStickToBottomContext } from './ui/stick-to-bottom';

export { extractReportText, fillEmptyFields, runOcr } from './ocr';
export type { OcrResult } from './ocr';
export { SCREENSHOT_CANCELLED_EVENT, useScreenshot } from './screenshot';

export { useStreamingDictation } from './dictation/use-streaming-dictation';
export type { StreamingDictation } from './dictation/use-streaming-dictation';
export { applyFieldEditAction } from './speechmike/field-edit';
export { useSpeechMike } from './speechmike/use-speechmike';
export type { SpeechMike } from './speechmike/use-speechmike';
export { VOICE_PTT_START_EVENT, VOICE_PTT_STOP_EVENT } from './speechmike/types';
export type { SpeechMikeAction } from './speechmike/types';

export { CLOSE_REQUEST_EVENT, GUARDED_WINDOW_LABELS, readCloseRequest } from './window-frame/close-request';
export type { CloseRequestPayload } from './window-frame/close-request';
