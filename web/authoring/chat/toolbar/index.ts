// The chat's top strips: toolbar and work-mode menu, step progress, consultation quota.
export { ChatToolbar, ConsultQuotaBar, STEP_TOTAL, StepProgressBar, ToolbarButton, quotaTone } from './ChatToolbar';
export type { ChatToolbarProps } from './ChatToolbar';
export { ModeMenu, OTHER_MODE_ENTRIES, SUB_MODE_ENTRIES, WorkModeMenu, offeredModeEntries } from './WorkModeMenu';
export type { ModeChange, ModeMenuItem } from './WorkModeMenu';
