// The chat's top strips: toolbar, step progress, consultation quota.
export { ChatToolbar, ConsultQuotaBar, STEP_TOTAL, StepProgressBar, quotaTone } from './ChatToolbar';
export type { ChatToolbarProps } from './ChatToolbar';
