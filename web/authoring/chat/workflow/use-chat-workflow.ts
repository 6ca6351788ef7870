// The logic behind the chat's conversation. It renders nothing: every decision is written into
// the main window's app store, which the chat screen and its cards render.
import { useRef } from 'react';
import type { ChatMessage } from '../../../platform';
import { STREAM_STALL_MS } from '../../service';
import {
  DEFAULT_API,
  createFlowContext,
  freshIntakeState,
  realClock,
  type ChatWorkflow,
  type FlowContext,
  type WorkflowApi,
  type WorkflowClock,
  type WorkflowOptions,
  type WorkflowRuntime,
} from './context';
import { endDoctorSession, goHomeFromToolbar, goHomeStands, loadFromHistory, selectMode, startChat } from './frame';
import { CONSULT_ACTION_PREFIX, GO_HOME_ACTIONS, choiceHandlerFor, processScreenshot, sendHandlerFor } from './phases';
import * as intake from './flows/intake';
import * as create from './flows/create';
import * as review from './flows/review';
import * as check from './flows/check';

export interface WorkflowDependencies {
  /** Single service calls replaced (tests). */
  api?: Partial<WorkflowApi>;
  clock?: WorkflowClock;
  stallMs?: number;
}

/** A consultation's choices act on any of its messages, in any phase. */
export const choiceAlwaysActs = (action: string): boolean => action.startsWith(CONSULT_ACTION_PREFIX);

/**
 * Only the current step's choices act: those of the newest message that offers any (while the
 * go-home question stands, that question's). An older card's button, say a draft's
 * "この内容で確定する" after a revision or a finalisation, does nothing, and is drawn so. The
 * message's id, or undefined when no message offers a choice.
 */
export function liveChoicesMessage(messages: readonly ChatMessage[]): string | undefined {
  const goHomeQuestion = (m: ChatMessage) => m.choices!.some((c) => GO_HOME_ACTIONS.includes(c.action));
  const standing = goHomeStands();
  // A card keeps its choices while it is the newest (a manual applied, then confirmed); a go-home
  // question counts only while it stands.
  const offers = (m: ChatMessage) => (m.choices?.length ?? 0) > 0 && (standing ? goHomeQuestion(m) : !goHomeQuestion(m));
  for (let i = messages.length - 1; i >= 0; i--) if (offers(messages[i]!)) return messages[i]!.id;
  return undefined;
}

function choicesLive(ctx: FlowContext, messageId: string, action: string): boolean {
  if (choiceAlwaysActs(action)) return true;
  const live = liveChoicesMessage(ctx.state().messages);
  // With no choice offered anywhere there is no step to hold the click to.
  return live === undefined || live === messageId;
}

/** One workflow instance without React, with its own intake state; `ops` are its operations. */
export function createWorkflowRuntime(options: WorkflowOptions, deps: WorkflowDependencies = {}): WorkflowRuntime {
  const rt = {
    options,
    api: { ...DEFAULT_API, ...deps.api },
    clock: deps.clock ?? realClock,
    stallMs: deps.stallMs ?? STREAM_STALL_MS,
    intake: freshIntakeState(),
    frame: { endDoctorSession },
  } as WorkflowRuntime;

  // Each operation gets a context bound to the epoch current when it is called.
  const run =
    <A extends unknown[]>(body: (ctx: FlowContext, ...args: A) => unknown) =>
    async (...args: A): Promise<void> => {
      await body(createFlowContext(rt), ...args);
    };

  const ops: ChatWorkflow = {
    startChat: (mode, subMode) => startChat(rt, mode, subMode),
    selectMode: run(selectMode),
    selectSubMode: run(create.selectSubMode),
    confirmCriteria: run(create.confirmCriteria),
    confirmTemplate: run(create.confirmTemplate),
    submitStructuredFindings: run(create.submitStructuredFindings),
    handleSend: run(async (ctx, text: string) => {
      await sendHandlerFor(ctx.phase())?.(ctx, text);
    }),
    handleChoice: run(async (ctx, messageId: string, action: string) => {
      if (!choicesLive(ctx, messageId, action)) return;
      const handler = choiceHandlerFor(ctx.phase(), action);
      if (!handler) return;
      ctx.mark(messageId, action);
      await handler(ctx, messageId, action);
    }),
    processScreenshot: run(processScreenshot),
    confirmPatient: run(intake.confirmPatient),
    saveDraftEdit: run(review.saveDraftEdit),
    goHomeFromToolbar: run(goHomeFromToolbar),
    loadFromHistory: run(loadFromHistory),
    startScreenshotWithCategory: run(intake.startScreenshotWithCategory),
    selectCategory: run(intake.selectCategory),
    cancelCategory: run(intake.cancelCategory),
    onScreenshotOverlayCancelled: run(intake.onScreenshotOverlayCancelled),
    handleBoilerplateSaved: run(review.handleBoilerplateSaved),
    handleCheckApproval: run(check.handleCheckApproval),
    generateTemplate: run(create.generateTemplate),
  };
  rt.ops = ops;
  return rt;
}

export const createChatWorkflow = (options: WorkflowOptions, deps?: WorkflowDependencies): ChatWorkflow =>
  createWorkflowRuntime(options, deps).ops;

/**
 * The chat screen's workflow: created once per screen. The four callbacks may change from
 * render to render; the workflow always calls the latest ones.
 */
export function useChatWorkflow(options: WorkflowOptions): ChatWorkflow {
  const latest = useRef(options);
  latest.current = options;
  const workflow = useRef<ChatWorkflow | null>(null);
  workflow.current ??= createChatWorkflow({
    triggerScreenshot: () => latest.current.triggerScreenshot(),
    onAppendToInput: (text) => latest.current.onAppendToInput(text),
    onReplaceInput: (text) => latest.current.onReplaceInput(text),
    onGetInput: () => latest.current.onGetInput(),
  });
  return workflow.current;
}
