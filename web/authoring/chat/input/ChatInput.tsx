// The text box at the foot of the chat screen: typing, push-to-talk dictation, the boilerplate
// typeahead and the buttons of the current chat phase. The screen changes its text through the
// handle (panel texts, shortcuts, the workflow).
import {
  useCallback,
  useEffect,
  useImperativeHandle,
  useLayoutEffect,
  useRef,
  useState,
  type KeyboardEvent,
  type Ref,
} from 'react';
import {
  VOICE_PTT_START_EVENT,
  VOICE_PTT_STOP_EVENT,
  appendPanelText,
  currentCase,
  onCaseEnd,
  removePanelText,
  takeKeyPress,
  useShellEvent,
  useStreamingDictation,
  type CaseTicket,
  isImeKey,
} from '../../../platform';
import { countTemplateMarkers, useTemplateFillStore, type BoilerplateTemplate } from '../../service';
import { RecordingStrip, useHoldToTalk } from '../../shared';
import { COMPACT_MAX_HEIGHT, EXPANDED_MAX_HEIGHT, profileFor } from './profiles';
import { takeSuggestion } from './typeahead';
import { useBoilerplateTypeahead } from './use-boilerplate-typeahead';
import './chat-input.css';

/** What the chat screen may do with the input's text; each works whether or not the input is active. */
export interface ChatInputHandle {
  /** The text alone when the current text is blank, else after one line break. */
  appendText: (text: string) => void;
  replaceText: (text: string) => void;
  /** Cuts the first exact occurrence and one line break beside it; nothing when it does not occur. */
  removeText: (text: string) => void;
  /** The current text, untrimmed. */
  getText: () => string;
  /** Ends dictation at once. */
  stopVoice: () => void;
  /**
   * What the send button does: the trimmed text to `onSend`, ignored while it is blank or the
   * input is inactive (busy, or a phase without input). The device's next-step action uses it.
   */
  send: () => void;
  /**
   * Gives the text box the focus, now or as soon as it takes input again (the next step), so
   * the doctor types or dictates on without a click. A focus the doctor moved meanwhile stays.
   */
  focus: () => void;
}

export interface ChatInputProps {
  chatPhase: string;
  onSend: (text: string) => void;
  /** The workflow is busy. */
  disabled: boolean;
  onOpenCandidates?: () => void;
  onOpenBoilerplate?: () => void;
  onScreenshot?: () => void;
  onGenerateTemplate?: () => void;
  onKeyImage?: () => void;
  /** Receives the current, untrimmed text. */
  onAddNegativeFindings?: (text: string) => void;
  ref?: Ref<ChatInputHandle>;
}

// An input method that is composing owns Enter (and the arrows), also the Enter that ends it.
const composingKey = (e: KeyboardEvent, composing: boolean) => composing || isImeKey(e);

export function ChatInput({
  chatPhase,
  onSend,
  disabled,
  onOpenCandidates,
  onOpenBoilerplate,
  onScreenshot,
  onGenerateTemplate,
  onKeyImage,
  onAddNegativeFindings,
  ref,
}: ChatInputProps) {
  const profile = profileFor(chatPhase);
  const inactive = disabled || profile === null;
  const active = profile !== null && !inactive ? profile : null;
  const voiceAllowed = active?.voice === true;
  const typeaheadOn = active?.actions === true;
  const maxHeight = profile?.expandable ? EXPANDED_MAX_HEIGHT : COMPACT_MAX_HEIGHT;

  const [text, setText] = useState('');
  const textRef = useRef('');
  const area = useRef<HTMLTextAreaElement>(null);
  const composing = useRef(false);
  const typeahead = useBoilerplateTypeahead();
  const { textChanged, setEnabled: setTypeaheadEnabled } = typeahead;
  const typeaheadOnRef = useRef(typeaheadOn);

  useLayoutEffect(() => {
    typeaheadOnRef.current = typeaheadOn;
    setTypeaheadEnabled(typeaheadOn);
  }, [typeaheadOn, setTypeaheadEnabled]);

  // Every change of the text goes through here, so the typeahead sees each one.
  const applyText = useCallback(
    (next: string) => {
      textRef.current = next;
      setText(next);
      textChanged(next, typeaheadOnRef.current);
    },
    [textChanged],
  );

  // A dictation belongs to the case it began in: its words never reach the next case's input.
  const voiceCase = useRef<CaseTicket | null>(null);
  const dictation = useStreamingDictation({
    // Unlike appendText, a text of only spaces or line breaks still gets the line break.
    onFinal: (result) => {
      if (voiceCase.current && !voiceCase.current.live()) return;
      applyText(textRef.current ? `${textRef.current}\n${result}` : result);
    },
  });
  const { start: startDictation, stop, stopDebounced } = dictation;
  const start = useCallback(() => {
    voiceCase.current = currentCase();
    startDictation();
  }, [startDictation]);
  useEffect(() => onCaseEnd(() => stop()), [stop]);

  // Once the doctor has sent or chosen, the box takes the focus back whenever it takes input
  // again and nothing else holds the focus (a send disables it while the workflow is busy, and
  // a disabled box loses the focus).
  const focusWanted = useRef(false);
  const inactiveRef = useRef(inactive);
  inactiveRef.current = inactive;
  const takeFocus = useCallback(() => {
    const box = area.current;
    if (!box || inactiveRef.current || !focusWanted.current) return;
    const current = document.activeElement;
    const free = current === null || current === document.body || (current as HTMLButtonElement).disabled === true;
    if (free) box.focus();
  }, []);
  // Asked for by the screen after a choice: the button just clicked gives the focus up.
  const focus = useCallback(() => {
    focusWanted.current = true;
    if (!inactiveRef.current) area.current?.focus();
  }, []);
  useEffect(() => takeFocus(), [inactive, chatPhase, takeFocus]);

  const send = useCallback(() => {
    const trimmed = textRef.current.trim();
    if (!trimmed || inactive) return;
    onSend(trimmed);
    applyText('');
    // The send button, when it was clicked, gives the focus back too.
    focusWanted.current = true;
    area.current?.focus();
  }, [inactive, onSend, applyText]);

  useImperativeHandle(
    ref,
    () => ({
      appendText: (t) => applyText(appendPanelText(textRef.current, t)),
      replaceText: (t) => applyText(t),
      removeText: (t) => {
        const next = removePanelText(textRef.current, t);
        if (next !== textRef.current) applyText(next);
      },
      getText: () => textRef.current,
      stopVoice: stop,
      send,
      focus,
    }),
    [applyText, stop, send, focus],
  );

  // Push-to-talk from the SpeechMike, the hotkey and Right Ctrl: a start counts only where
  // voice is allowed at that moment; a stop always ends the session 200 ms later.
  useShellEvent(VOICE_PTT_START_EVENT, () => {
    if (voiceAllowed) start();
  });
  useShellEvent(VOICE_PTT_STOP_EVENT, () => stopDebounced());

  // The microphone button records while held: the first release anywhere in the window stops.
  const holdMicrophone = useHoldToTalk(start, stop);

  // The box follows its content up to the profile's height; at the end of the text it keeps
  // the caret in view, elsewhere it keeps the doctor's scroll position.
  useLayoutEffect(() => {
    const box = area.current;
    if (!box) return;
    const scroll = box.scrollTop;
    box.style.height = 'auto';
    // The height set is the border box's: the content and padding plus the box's own borders.
    const content = box.scrollHeight + box.offsetHeight - box.clientHeight;
    box.style.height = `${Math.min(content, maxHeight)}px`;
    if (content <= maxHeight) return;
    if (box.selectionStart !== box.value.length) {
      box.scrollTop = scroll;
      return;
    }
    box.scrollTop = box.scrollHeight;
    const frame = requestAnimationFrame(() => {
      box.scrollTop = box.scrollHeight;
    });
    return () => cancelAnimationFrame(frame);
  }, [text, maxHeight]);

  const takeTemplate = (template: BoilerplateTemplate) => {
    typeahead.close();
    applyText(takeSuggestion(textRef.current, template.body));
  };

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (composingKey(e, composing.current)) return;
    if (typeahead.handleKey(e, takeTemplate)) return;
    if (e.key === 'Enter' && (e.shiftKey || profile?.singleLine)) {
      e.preventDefault();
      // Held down, the key sends once: a failed send puts its text back for the next press.
      if (takeKeyPress(e.nativeEvent)) send();
    }
    // A plain Enter keeps its default elsewhere: a line break.
  };

  // Only a template in this box is counted here: the editor's, kept over a switch of work mode,
  // sits in the editor's findings, and this box would count none of its places.
  const isTemplateMode = useTemplateFillStore((s) => s.isTemplateMode && s.holder !== 'editor');
  const deactivateTemplateMode = useTemplateFillStore((s) => s.deactivateTemplateMode);
  const { status, error, elapsed, interimText } = dictation;
  const recording = status === 'connecting' || status === 'streaming';
  const showList = typeaheadOn && typeahead.open && typeahead.suggestions.length > 0;

  return (
    <div className="vq-chat-input">
      {isTemplateMode && (
        <div className="vq-chat-input__template" role="status">
          <span>
            テンプレートモード — <b>??</b> の箇所を実測値で書き換えてください
          </span>
          <span className="vq-chat-input__template-count">
            <b>??</b> 残 {countTemplateMarkers(text)}件
            <button type="button" onClick={deactivateTemplateMode}>
              解除
            </button>
          </span>
        </div>
      )}

      {active?.actions && (onOpenCandidates || onOpenBoilerplate || onGenerateTemplate || onKeyImage) && (
        <div className="vq-chat-input__actions">
          {onOpenCandidates && (
            <button type="button" onClick={onOpenCandidates}>
              候補文章
            </button>
          )}
          {onOpenBoilerplate && (
            <button type="button" onClick={onOpenBoilerplate}>
              定型文
            </button>
          )}
          {onGenerateTemplate && (
            <button type="button" className="vq-chat-input__dashed" onClick={onGenerateTemplate}>
              📄 テンプレート
            </button>
          )}
          {onKeyImage && (
            <button type="button" onClick={onKeyImage}>
              🖼 キー画像
            </button>
          )}
        </div>
      )}

      {active?.screenshot && onScreenshot && (
        <div className="vq-chat-input__actions">
          <button type="button" onClick={onScreenshot}>
            📷 スクショで入力
          </button>
        </div>
      )}

      {recording && (
        <RecordingStrip block="vq-chat-input" connecting={status === 'connecting'} elapsed={elapsed} interimText={interimText} onStop={stop} />
      )}

      {status === 'error' && error && (
        <p className="vq-chat-input__error" role="alert">
          {error}
        </p>
      )}

      {showList && (
        <div className="vq-chat-input__suggestions">
          <div className="vq-chat-input__suggestions-head">
            <span>定型文候補 — ↑↓選択 Enter/Tab確定 Esc閉じ</span>
            <button type="button" aria-label="閉じる" onClick={typeahead.close}>
              ✕
            </button>
          </div>
          <ul role="listbox" aria-label="定型文候補">
            {typeahead.suggestions.map((t, i) => (
              <li
                key={t.id}
                role="option"
                aria-selected={i === typeahead.highlighted}
                className={i === typeahead.highlighted ? 'vq-chat-input__suggestion--on' : undefined}
                onMouseEnter={() => typeahead.highlight(i)}
                // The text box keeps the focus, so the doctor types on after taking one.
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => takeTemplate(t)}
              >
                <span className="vq-chat-input__suggestion-title">
                  {t.title}
                  {t.modality && <span className="vq-chat-input__tag">{t.modality}</span>}
                  {t.shortcut && <span className="vq-chat-input__tag">{t.shortcut}</span>}
                </span>
                <span className="vq-chat-input__suggestion-body">{t.body.slice(0, 60)}</span>
              </li>
            ))}
          </ul>
        </div>
      )}

      <div className="vq-chat-input__row">
        <textarea
          ref={area}
          rows={1}
          value={text}
          disabled={inactive}
          placeholder={profile?.placeholder}
          aria-label="メッセージ入力"
          onChange={(e) => applyText(e.target.value)}
          onKeyDown={onKeyDown}
          onCompositionStart={() => (composing.current = true)}
          onCompositionEnd={() => (composing.current = false)}
        />
        {voiceAllowed && (
          <button
            type="button"
            className={`vq-chat-input__mic${recording ? ' vq-chat-input__mic--live' : ''}`}
            title="押している間だけ録音（離すと停止）"
            onPointerDown={holdMicrophone}
            onContextMenu={(e) => e.preventDefault()}
          >
            {status === 'connecting' ? <span className="vq-chat-input__spinner" aria-label="接続中" /> : '🎤'}
          </button>
        )}
        {active?.actions && onAddNegativeFindings && (
          <button
            type="button"
            className="vq-chat-input__square"
            title="既入力の所見と検査目的に基づき、報告すべき陰性所見の候補を生成します"
            onClick={() => onAddNegativeFindings(textRef.current)}
          >
            ⊖
          </button>
        )}
        <button
          type="button"
          className="vq-chat-input__send"
          title="送信 (Shift+Enter)"
          disabled={inactive || text.trim() === ''}
          onClick={send}
        >
          ↑
        </button>
      </div>
    </div>
  );
}
