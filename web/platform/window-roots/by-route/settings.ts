export { SettingsWindow as default } from '../settings-window/SettingsWindow';
