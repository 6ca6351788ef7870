// What the small assistant panels share: their failure line and their look (the style sheet
// comes with the component, so a panel that takes it has the look too).
export { PanelError } from './panel-error';
