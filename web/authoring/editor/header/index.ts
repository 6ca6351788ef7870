// The editor's header: the mode menu and sub-mode bar, the second bar with token usage, pickers
// and tool openers, the step indicator, and the schema load of the emergency template.
export { EditorModeMenu } from './EditorModeMenu';
export { EditorSubModeBar } from './EditorSubModeBar';
export type { EditorSubModeBarProps } from './EditorSubModeBar';
export { EditorSecondBar } from './EditorSecondBar';
export { TokenUsageBadge, formatTokenUsage, tokenUsageLines } from './TokenUsageBadge';
export { EditorStepIndicator } from './EditorStepIndicator';
export type { EditorStepIndicatorProps } from './EditorStepIndicator';
export { useEmergencyTemplateSchema } from './use-emergency-template-schema';
