// The editor's input at step 0: the findings text area (typed, pasted, dictated or filled from a
// template), the dictation status, the side-panel openers and the push-to-talk strip.
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, type PointerEvent } from 'react';
import {
  CameraIcon,
  MicIcon,
  VOICE_PTT_START_EVENT,
  VOICE_PTT_STOP_EVENT,
  currentCase,
  onCaseEnd,
  onNextFrame,
  useAuthStore,
  useShellEvent,
  useStreamingDictation,
  type CaseTicket,
  type StreamingDictation,
} from '../../../platform';
import { RecordingStrip, useHoldToTalk } from '../../shared';
import { countTemplateMarkers, useTemplateFillStore } from '../../service';
import { useEditor, useEditorStoreApi } from '../store';
import { keepCaretVisible } from './caret-visibility';
import { insertDictation } from './dictation-insert';
import { openFindingsPanel, type FindingsPanel } from './panel-openers';
import { templateSegments } from './template-marks';
import './findings.css';

/** The editor's SpeechMike action `voice_stop` broadcasts it; the pane ends its dictation at once. */
export const SPEECHMIKE_VOICE_STOP_EVENT = 'speechmike-voice-stop';

export const NEGATIVE_FINDINGS_TOOLTIP = '既入力の所見と検査目的に基づき、報告すべき陰性所見の候補を生成します';
export const PTT_TOOLTIP = '押している間だけ録音（離すと停止）';

export interface EditorFindingsPaneProps {
  /** The structured input form stands above the pane. */
  compact?: boolean;
  /** The "スクショ" button (check mode). */
  showScreenshot?: boolean;
  onScreenshot?: () => void;
  /** A capture is being read. */
  screenshotBusy?: boolean;
  /** The "キー画像" opener (users with key-image findings). */
  keyImage?: boolean;
}

type Dictation = Pick<StreamingDictation, 'start' | 'stop' | 'stopDebounced'>;

/** Push-to-talk from the hotkey, Right Ctrl and the SpeechMike; mounted only where dictation works. */
function VoiceEvents({ start, stop, stopDebounced }: Dictation) {
  useShellEvent(VOICE_PTT_START_EVENT, () => start());
  useShellEvent(VOICE_PTT_STOP_EVENT, () => stopDebounced());
  useShellEvent(SPEECHMIKE_VOICE_STOP_EVENT, () => stop());
  return null;
}

function TemplateRemaining({ count }: { count: number }) {
  return (
    <>
      <b>??</b> 残 {count}件
    </>
  );
}

function EmptyHint({ checkMode, keyImage }: { checkMode: boolean; keyImage: boolean }) {
  const lines = checkMode
    ? ['・テキスト貼り付け、スクショ取込、音声入力に対応しています。']
    : [
        '・手入力のほか、上部ボタンからも入力できます。',
        `・「定型文」「候補文章」から選択して挿入${keyImage ? '、「キー画像」で画像から所見生成ができます。' : 'できます。'}`,
        '・過去レポートがある場合は、患者情報欄の「過去レポートから生成」も利用できます。',
        '・キーワードだけでOK。音声認識の誤りはAIが自動補正します。',
      ];
  return (
    <div className="vq-findings__hint" aria-hidden="true">
      <p>手入力または音声入力で所見を入力してください。</p>
      {lines.map((line) => (
        <p key={line}>{line}</p>
      ))}
    </div>
  );
}

export function EditorFindingsPane({
  compact = false,
  showScreenshot = false,
  onScreenshot,
  screenshotBusy = false,
  keyImage = false,
}: EditorFindingsPaneProps) {
  const store = useEditorStoreApi();
  const findingsText = useEditor((s) => s.findingsText);
  const checkMode = useEditor((s) => s.editorMode) === 'check';
  const aiGeneratingMessage = useEditor((s) => s.aiGeneratingMessage);
  const user = useAuthStore((s) => s.user);
  // The chat's template has its places in the chat's box, not in these findings.
  const isTemplateMode = useTemplateFillStore((s) => s.isTemplateMode && s.holder !== 'chat');
  const deactivateTemplateMode = useTemplateFillStore((s) => s.deactivateTemplateMode);

  const area = useRef<HTMLTextAreaElement>(null);
  const overlay = useRef<HTMLDivElement>(null);
  const pendingFrame = useRef<(() => void) | null>(null);
  const keepCaret = useCallback(() => {
    if (area.current) keepCaretVisible(area.current, overlay.current);
  }, []);
  useEffect(() => () => pendingFrame.current?.(), []);

  // A dictation belongs to the case it began in: its words never reach the next case's findings.
  const voiceCase = useRef<CaseTicket | null>(null);
  const dictation = useStreamingDictation({
    onFinal: (result) => {
      const box = area.current;
      if (!box || (voiceCase.current && !voiceCase.current.live())) return;
      const s = store.getState();
      const { text, caret } = insertDictation(s.findingsText, box.selectionStart, box.selectionEnd, result);
      s.setFindingsText(text);
      // Once React has put the new text into the box.
      setTimeout(() => {
        const now = area.current;
        if (!now) return;
        now.setSelectionRange(caret, caret);
        now.focus();
        keepCaret();
      }, 0);
    },
  });
  const { status, error, elapsed, interimText, isSupported, start: startDictation, stop, stopDebounced } = dictation;
  const start = useCallback(() => {
    voiceCase.current = currentCase();
    startDictation();
  }, [startDictation]);
  useEffect(() => onCaseEnd(() => stop()), [stop]);
  const recording = status === 'connecting' || status === 'streaming';
  const holdToTalk = useHoldToTalk(start, stop);

  // A freshly shown overlay starts where the text area is scrolled to.
  useLayoutEffect(() => {
    if (isTemplateMode && area.current && overlay.current) overlay.current.scrollTop = area.current.scrollTop;
  }, [isTemplateMode]);

  const typed = (value: string) => {
    store.getState().setFindingsText(value);
    keepCaret();
    // Once more after the layout has settled (a wrapped line, a grown box).
    pendingFrame.current?.();
    pendingFrame.current = onNextFrame(keepCaret);
  };

  const open = (panel: FindingsPanel) => () => void openFindingsPanel(panel, store);
  const remaining = isTemplateMode ? countTemplateMarkers(findingsText) : 0;
  const busyMessage = screenshotBusy ? 'スクリーンショットを解析中...' : aiGeneratingMessage;

  return (
    <div className={`vq-findings${compact ? ' vq-findings--compact' : ''}`}>
      {isTemplateMode && (
        <div className="vq-findings__template" role="status">
          <span>
            テンプレートモード — <b>??</b> の箇所を実測値で書き換えてください
          </span>
          <span className="vq-findings__template-count">
            <TemplateRemaining count={remaining} />
            <button type="button" onClick={deactivateTemplateMode}>
              解除
            </button>
          </span>
        </div>
      )}

      {compact && !checkMode && <h3 className="vq-findings__heading">追加の所見・キーワード（任意・音声入力可）</h3>}

      {recording && (
        <RecordingStrip block="vq-findings" connecting={status === 'connecting'} elapsed={elapsed} interimText={interimText} onStop={stop} />
      )}

      {status === 'error' && error && (
        <p className="vq-findings__error" role="alert">
          {error}
        </p>
      )}

      <div className="vq-findings__actions">
        <button type="button" onClick={open('boilerplate')}>
          定型文
        </button>
        <button type="button" onClick={open('candidate')}>
          候補文章
        </button>
        {keyImage && (
          <button type="button" onClick={open('keyImage')}>
            キー画像
          </button>
        )}
        {!checkMode && user?.templateGenerationEnabled && (
          <button type="button" onClick={open('templateGen')}>
            テンプレート生成
          </button>
        )}
        {!checkMode && user?.negativeFindingsEnabled && (
          <button type="button" title={NEGATIVE_FINDINGS_TOOLTIP} onClick={open('negativeFindings')}>
            陰性所見追加
          </button>
        )}
        {showScreenshot && (
          <button type="button" disabled={screenshotBusy} onClick={onScreenshot}>
            {screenshotBusy ? <span className="vq-findings__spinner" aria-hidden="true" /> : <CameraIcon />}
            スクショ
          </button>
        )}
      </div>

      <div className="vq-findings__field">
        <textarea
          ref={area}
          className="vq-findings__area"
          aria-label="所見入力"
          value={findingsText}
          onChange={(e) => typed(e.target.value)}
          onScroll={(e) => {
            if (overlay.current) overlay.current.scrollTop = e.currentTarget.scrollTop;
          }}
        />
        {isTemplateMode && (
          <div ref={overlay} className="vq-findings__overlay" aria-hidden="true" data-testid="template-overlay">
            {templateSegments(findingsText).map((seg, i) =>
              seg.marked ? (
                <span key={i} className="vq-findings__mark">
                  {seg.text}
                </span>
              ) : (
                <Fragment key={i}>{seg.text}</Fragment>
              ),
            )}
            {'\n'}
          </div>
        )}
        {findingsText === '' && !screenshotBusy && <EmptyHint checkMode={checkMode} keyImage={keyImage} />}
        {busyMessage && (
          <div className="vq-findings__busy" role="status">
            <span className="vq-findings__spinner" aria-hidden="true" />
            <span>{busyMessage}</span>
          </div>
        )}
        <div className="vq-findings__strip">
          {isSupported && (
            <button
              type="button"
              className={`vq-findings__ptt${recording ? ' vq-findings__ptt--live' : ''}`}
              title={PTT_TOOLTIP}
              onPointerDown={(e: PointerEvent) => {
                e.preventDefault();
                holdToTalk();
              }}
              onContextMenu={(e) => e.preventDefault()}
            >
              {status === 'connecting' ? <span className="vq-findings__spinner" aria-label="接続中" /> : <MicIcon />}
            </button>
          )}
          <span className="vq-findings__count">
            {Array.from(findingsText).length}文字
            {remaining > 0 && (
              <>
                {' | '}
                <TemplateRemaining count={remaining} />
              </>
            )}
          </span>
        </div>
      </div>

      {isSupported && <VoiceEvents start={start} stop={stop} stopDebounced={stopDebounced} />}
    </div>
  );
}
