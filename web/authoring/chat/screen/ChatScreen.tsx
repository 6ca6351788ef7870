// The chat work mode's root: lays out the toolbar, the conversation and the input, connects
// them to the chat workflow, applies the text that side panels send, keeps the templates'
// global shortcuts and maps the SpeechMike's button actions.
import { memo, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import {
  SCREENSHOT_CANCELLED_EVENT,
  StickToBottomContext,
  useAppStore,
  useAuthStore,
  usePanelTextEvents,
  useScreenshot,
  useShellEvent,
  useStickToBottom,
  type ChatMessage,
  type ChatMode,
  type SubMode,
} from '../../../platform';
import type { ReportQueueItem } from '../../service';
import { ChatInput, type ChatInputHandle } from '../input';
import {
  MessageBubble,
  TypingIndicator,
  type MessageBubbleHandlers,
} from '../messages';
import {
  ReportHistoryDrawer,
  copyText,
  draftCopyText,
  transferFailureText,
  transferReport,
  useScreenDeviceActions,
  type StructuredValues,
} from '../../shared';
import { ChatToolbar, ConsultQuotaBar, StepProgressBar } from '../toolbar';
import { choiceAlwaysActs, liveChoicesMessage, useChatWorkflow } from '../workflow';
import {
  openBoilerplatePanel,
  openCandidatePanel,
  openKeyImagePanel,
  openNegativeFindingsPanel,
  openTnmPanel,
} from './panel-openers';
import { useTemplateShortcuts } from './use-template-shortcuts';
import './chat-screen.css';

const MemoBubble = memo(MessageBubble);

const latestWhere = (messages: readonly ChatMessage[], match: (m: ChatMessage) => boolean) => {
  for (let i = messages.length - 1; i >= 0; i--) if (match(messages[i]!)) return messages[i];
  return undefined;
};

/** A number item's value stays a number (the service reads it as one); a list's entries are texts. */
const asStoredFindings = (values: StructuredValues): Record<string, string | number | string[]> =>
  Object.fromEntries(Object.entries(values).map(([k, v]) => [k, Array.isArray(v) ? v.map(String) : typeof v === 'number' ? v : String(v)]));

export interface ChatScreenProps {
  /** The template chosen in the editor's header, which the candidate panel is given too. */
  candidateTemplateId?: () => string | null;
}

const noTemplate = () => null;

export function ChatScreen({ candidateTemplateId = noTemplate }: ChatScreenProps) {
  const messages = useAppStore((s) => s.messages);
  const chatPhase = useAppStore((s) => s.chatPhase);
  const currentStep = useAppStore((s) => s.currentStep);
  const stepLabel = useAppStore((s) => s.stepLabel);
  const isLoading = useAppStore((s) => s.isLoading);
  const isConsultMode = useAppStore((s) => s.isConsultMode);
  const pastReports = useAppStore((s) => s.pastReports);
  const user = useAuthStore((s) => s.user);

  const [historyOpen, setHistoryOpen] = useState(false);
  const input = useRef<ChatInputHandle>(null);
  const end = useRef<HTMLDivElement>(null);

  const screenshot = useScreenshot({ onRawCapture: (image) => void workflow.processScreenshot(image) });
  const { openOverlay } = screenshot;
  const workflow = useChatWorkflow({
    triggerScreenshot: openOverlay,
    onAppendToInput: (text) => input.current?.appendText(text),
    onReplaceInput: (text) => input.current?.replaceText(text),
    onGetInput: () => input.current?.getText() ?? '',
  });

  useShellEvent(SCREENSHOT_CANCELLED_EVENT, () => void workflow.onScreenshotOverlayCancelled());

  // Side panels' text reaches the input whatever its state (busy or a phase without input).
  usePanelTextEvents({
    onInsert: (text) => input.current?.appendText(text),
    onReplace: (text) => input.current?.replaceText(text),
    onRemove: (text) => input.current?.removeText(text),
  });

  useTemplateShortcuts((body) => input.current?.appendText(body));

  // A conversation kept in the store (back from the editor) goes on; an empty one starts.
  useEffect(() => {
    if (useAppStore.getState().messages.length === 0) void workflow.startChat();
  }, [workflow]);

  const streaming = messages.some((m) => m.streaming);
  const drafting = messages.some((m) => m.streaming && m.reportDraft);
  const typing = isLoading && !streaming;

  // A new message (or the typing indicator) is scrolled to smoothly; a message that only changes
  // (a finished draft in place of the streamed one) follows at once, and only while the doctor
  // stays at the bottom. A draft that streams follows its own text, in the frame that reveals it:
  // one scroll write a frame (a smooth scroll each frame from here and from the draft laid the
  // page out twice a frame, and went on animating after the stream's end).
  const list = useRef<HTMLDivElement>(null);
  const follow = useStickToBottom(list);
  const shown = useRef({ count: 0, typing: false });
  useEffect(() => {
    const added = messages.length !== shown.current.count;
    const brought = added || (typing && !shown.current.typing);
    shown.current = { count: messages.length, typing };
    if (added) follow.pin();
    if (!follow.atEnd()) return;
    if (brought) end.current?.scrollIntoView?.({ behavior: 'smooth', block: 'end' });
    else if (!drafting) follow.toEnd();
  }, [messages, typing, drafting, follow]);

  // The device's actions as they read the chat now (the field edits and the mini float are common).
  useScreenDeviceActions({
    voice_stop: () => input.current?.stopVoice(),
    screenshot: openOverlay,
    // Exactly what the send button does: trimmed, nothing while blank or busy.
    next_step: () => input.current?.send(),
    prev_step: () => void workflow.goHomeFromToolbar(),
    report_confirm: () => {
      const s = useAppStore.getState();
      if (s.chatPhase === 'draft_review') {
        // An empty send here would ask for a revision without an instruction; the button
        // means "confirm", so it takes the draft's own confirm choice.
        const offer = latestWhere(s.messages, (m) => !!m.choices?.some((c) => c.id === 'confirm_draft'));
        if (offer) void workflow.handleChoice(offer.id, 'confirm_draft');
        return;
      }
      void workflow.handleSend('');
    },
    tnm_panel: () => void openTnmPanel(),
    boilerplate_panel: () => void openBoilerplatePanel(),
    candidate_panel: () => void openCandidatePanel(candidateTemplateId()),
    copy_report: () => {
      const withDraft = latestWhere(useAppStore.getState().messages, (m) => !!m.reportDraft);
      // A draft without headings is copied as its raw text, as the draft card's copy does.
      if (withDraft) void copyText(draftCopyText(withDraft.reportDraft)).catch(() => {});
    },
  });

  const onModeChange = useCallback(
    // Work in hand is asked about first, as the toolbar's new report does.
    (mode: ChatMode, subMode?: SubMode) => void workflow.goHomeFromToolbar({ mode, subMode }),
    [workflow],
  );

  const onLoadDraft = (item: ReportQueueItem) => {
    setHistoryOpen(false);
    void workflow.loadFromHistory(item);
  };

  // Only a check's approval reaches the workflow; a draft's ticks are kept on its message, in
  // any phase, and the draft's confirmation reads them there.
  const onProofreadApproval = (messageId: string, approvedIds: string[]) => void workflow.handleCheckApproval(messageId, approvedIds);
  const onProofreadTicks = (messageId: string, untickedIds: string[]) =>
    useAppStore.getState().updateMessage(messageId, { proofreadUnticked: untickedIds });

  const onTransfer = (messageId: string, text: string) => {
    useAppStore.getState().updateMessage(messageId, { transferError: undefined });
    return transferReport(text).then(
      () => useAppStore.getState().updateMessage(messageId, { transferSuccess: true }),
      // Told on the report it was asked for; the button stays, so the doctor can press it again.
      (e: unknown) => useAppStore.getState().updateMessage(messageId, { transferError: transferFailureText(e) }),
    );
  };

  // After every choice or card answer the input takes the focus back for the next step.
  const thenFocus =
    <A extends unknown[]>(act: (...args: A) => unknown) =>
    (...args: A) => {
      act(...args);
      input.current?.focus();
    };

  const handlers: MessageBubbleHandlers = {
    onChoice: thenFocus((id: string, choice: string) => void workflow.handleChoice(id, choice)),
    onSubmode: thenFocus((id: string) => void workflow.selectSubMode(id as SubMode)),
    onConfirmPatient: thenFocus((patient: Parameters<typeof workflow.confirmPatient>[0], reports: Parameters<typeof workflow.confirmPatient>[1]) =>
      void workflow.confirmPatient(patient, reports),
    ),
    onPatientScreenshot: () => void workflow.startScreenshotWithCategory(),
    onSaveDraftEdit: thenFocus((draft: Parameters<typeof workflow.saveDraftEdit>[0], messageId: string) => void workflow.saveDraftEdit(draft, messageId)),
    onCategorySelect: thenFocus((id: string, category: Parameters<typeof workflow.selectCategory>[1]) => void workflow.selectCategory(id, category)),
    onCategoryCancel: thenFocus((id: string) => void workflow.cancelCategory(id)),
    onConfirmCriteria: thenFocus((id: string) => void workflow.confirmCriteria(id)),
    onConfirmTemplate: thenFocus((id: string) => void workflow.confirmTemplate(id)),
    onSubmitStructured: thenFocus((values: StructuredValues, freeText: string) =>
      void workflow.submitStructuredFindings(asStoredFindings(values), freeText),
    ),
    onBoilerplateSaved: thenFocus((id: string) => void workflow.handleBoilerplateSaved(id)),
    onProofreadApproval: thenFocus(onProofreadApproval),
    onProofreadTicks,
    onTransfer,
  };
  // The bubbles are memoised, since a streamed draft renders the conversation on every frame;
  // their handlers stay the same functions and call this render's.
  const latest = useRef(handlers);
  useEffect(() => {
    latest.current = handlers;
  });
  const stableHandlers = useMemo(() => {
    const keys = Object.keys(latest.current) as (keyof MessageBubbleHandlers)[];
    return Object.fromEntries(
      keys.map((key) => [key, (...args: unknown[]) => (latest.current[key] as ((...a: unknown[]) => void) | undefined)?.(...args)]),
    ) as MessageBubbleHandlers;
  }, []);

  // Read with the messages: the go-home question stands or falls with a message of its own.
  const liveChoices = useAppStore((s) => liveChoicesMessage(s.messages));
  const canGenerateTemplate = user?.templateGenerationEnabled === true && pastReports.length > 0;

  return (
    <section className="vq-chat" aria-label="チャット">
      <ChatToolbar onModeChange={onModeChange} onHistory={() => setHistoryOpen(true)} onNewReport={() => void workflow.goHomeFromToolbar()} />
      {isConsultMode ? <ConsultQuotaBar /> : <StepProgressBar currentStep={currentStep} stepLabel={stepLabel} />}
      <div ref={list} className="vq-chat__messages" data-testid="chat-messages">
        <StickToBottomContext.Provider value={follow}>
          {messages.map((m) => (
            <MemoBubble
              key={m.id}
              message={m}
              isCheckApproval={chatPhase === 'check_approval'}
              choicesLive={liveChoices === undefined || m.id === liveChoices || !!m.choices?.every((c) => choiceAlwaysActs(c.action))}
              {...stableHandlers}
            />
          ))}
        </StickToBottomContext.Provider>
        {typing ? <TypingIndicator /> : null}
        <div ref={end} className="vq-chat__end" data-testid="chat-end" />
      </div>
      <ChatInput
        ref={input}
        chatPhase={chatPhase}
        disabled={isLoading}
        onSend={(text) => void workflow.handleSend(text)}
        onOpenCandidates={() => void openCandidatePanel(candidateTemplateId())}
        onOpenBoilerplate={() => void openBoilerplatePanel()}
        // The input shows this button only at the steps whose profile takes a screenshot (the
        // check's report text); the workflow reads the capture by its phase.
        onScreenshot={openOverlay}
        onGenerateTemplate={canGenerateTemplate ? () => void workflow.generateTemplate() : undefined}
        onKeyImage={user?.keyImageFindingsEnabled ? () => void openKeyImagePanel() : undefined}
        onAddNegativeFindings={user?.negativeFindingsEnabled ? (text) => void openNegativeFindingsPanel(text) : undefined}
      />
      <ReportHistoryDrawer open={historyOpen} onClose={() => setHistoryOpen(false)} onLoad={onLoadDraft} />
    </section>
  );
}
