export interface FirstScreen {
  /** React's markup of the main window's first screen (title bar and sign-in form). */
  markup: string;
  /** The defaults of the settings it is drawn with, for the page's script. */
  settings: Record<string, unknown>;
}

export function renderFirstScreen(): Promise<FirstScreen>;
export const ROOT_PLACE: string;
export const SETTINGS_PLACE: string;
export function withFirstScreen(html: string, screen: FirstScreen): string;
