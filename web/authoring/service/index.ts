// The report service: records, text rules, calls, the last-session file and the stores.
export * from './records';
export * from './text';
export * from './calls';
export * from './session';
export * from './stores';
export type { DoctorTemplateItem, DoctorTemplateSaveRequest, DoctorTemplateSchema } from './template-schema';
export { chatMessagesFromWire as fromStoredChatMessages, chatMessagesToWire as toStoredChatMessages } from '../../platform';
// Server-sent events (shared with the panels that stream their own answers) and the two streams.
export * from './sse';
export * from './streams';
