// The boilerplate library panel and the parts of it that are plain rules.
export { BoilerplatePanel } from './BoilerplatePanel';
export { planDrop, placedOrder } from './drop-plan';
export type { DragItem, DropPlan, DropPosition, DropTarget } from './drop-plan';
