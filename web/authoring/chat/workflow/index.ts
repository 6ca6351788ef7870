// The chat workflow: the operations behind the chat screen, and what its flows share.
export { choiceAlwaysActs, createChatWorkflow, createWorkflowRuntime, liveChoicesMessage, useChatWorkflow } from './use-chat-workflow';
export { createFlowContext } from './context';
export type { WorkflowDependencies } from './use-chat-workflow';
export type {
  ChatWorkflow,
  FlowContext,
  ScreenshotCategory,
  WorkflowApi,
  WorkflowClock,
  WorkflowFrame,
  WorkflowOptions,
  WorkflowRuntime,
} from './context';
export { endDoctorSession } from './frame';
export type { StartTarget } from './frame';
export { PHASES } from './phases';
export type { Phase } from './phases';
export { agentMessage, doctorMessage, escapeHtml } from './messages';
