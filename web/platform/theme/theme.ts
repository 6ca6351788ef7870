// Accent-derived theme variables: fourteen of the 42 `--vq-` variables follow the doctor's
// accent colour; the rest come from theme.css per "data-theme".

type Rgb = [number, number, number];

function parseHex(colour: string): Rgb {
  const hex = colour.replace('#', '');
  return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)) as Rgb;
}

// Halves round upward, then the channel is clamped to a byte.
const channel = (v: number) => Math.min(255, Math.max(0, Math.floor(v + 0.5)));

function formatHex([r, g, b]: Rgb): string {
  return `#${[r, g, b].map((v) => channel(v).toString(16).padStart(2, '0')).join('')}`;
}

/** WCAG relative luminance. */
export function luminance(colour: string): number {
  const [r, g, b] = parseHex(colour).map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  }) as Rgb;
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Below 0.4; an unparsable colour gives NaN and so counts as light. */
export const isDark = (colour: string) => luminance(colour) < 0.4;

type Hsl = [number, number, number];

function rgbToHsl([r8, g8, b8]: Rgb): Hsl {
  const r = r8 / 255;
  const g = g8 / 255;
  const b = b8 / 255;
  const max = Math.max(r, g, b);
  const min = Math.min(r, g, b);
  const l = (max + min) / 2;
  const d = max - min;
  if (d === 0) return [0, 0, l];
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  let h: number;
  if (max === r) h = (g - b) / d + (g < b ? 6 : 0);
  else if (max === g) h = (b - r) / d + 2;
  else h = (r - g) / d + 4;
  return [h / 6, s, l];
}

function hueToRgb(p: number, q: number, t: number): number {
  let u = t;
  if (u < 0) u += 1;
  if (u > 1) u -= 1;
  if (u < 1 / 6) return p + (q - p) * 6 * u;
  if (u < 1 / 2) return q;
  if (u < 2 / 3) return p + (q - p) * (2 / 3 - u) * 6;
  return p;
}

function hslToRgb([h, s, l]: Hsl): Rgb {
  if (s === 0) return [l * 255, l * 255, l * 255];
  const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
  const p = 2 * l - q;
  return [hueToRgb(p, q, h + 1 / 3) * 255, hueToRgb(p, q, h) * 255, hueToRgb(p, q, h - 1 / 3) * 255];
}

export function setLightness(colour: string, l: number): string {
  const [h, s] = rgbToHsl(parseHex(colour));
  return formatHex(hslToRgb([h, s, l]));
}

export function raiseLightness(colour: string, d: number): string {
  const [h, s, l] = rgbToHsl(parseHex(colour));
  return formatHex(hslToRgb([h, s, Math.min(1, l + d)]));
}

export function tint(colour: string, alpha: number): string {
  const [r, g, b] = parseHex(colour);
  return `rgba(${r},${g},${b},${alpha})`;
}

export type ThemeVariables = Record<string, string>;

/** The fourteen accent variables for `accent` ("#" and six hex digits) in `theme`. */
export function computeThemeVariables(accent: string, theme: string): ThemeVariables {
  const text = isDark(accent) ? '#FFFFFF' : '#1A1A1A';
  if (theme !== 'dark') {
    return {
      '--vq-brand': accent,
      '--vq-header-bg': accent,
      '--vq-header-text': text,
      '--vq-header-icon-bg': tint(accent, 0.15),
      '--vq-bg-nav': accent,
      '--vq-bubble-user-bg': accent,
      '--vq-bubble-user-text': text,
      '--vq-icon-bg': accent,
      '--vq-icon-text': text,
      '--vq-icon-stroke': text,
      '--vq-input-send-bg': accent,
      '--vq-input-send-icon': text,
      '--vq-mode-card-active-bg': tint(accent, 0.08),
      '--vq-mode-card-active-border': accent,
    };
  }
  const nav = raiseLightness(accent, 0.12);
  const icon = isDark(nav) ? '#8BADD4' : '#1A1A1A';
  return {
    '--vq-brand': accent,
    '--vq-header-bg': accent,
    '--vq-header-text': text,
    '--vq-header-icon-bg': tint(accent, 0.25),
    '--vq-bg-nav': nav,
    '--vq-bubble-user-bg': nav,
    '--vq-bubble-user-text': isDark(nav) ? '#D0E4F7' : '#1A1A1A',
    '--vq-icon-bg': setLightness(accent, 0.18),
    '--vq-icon-text': icon,
    '--vq-icon-stroke': icon,
    '--vq-input-send-bg': nav,
    '--vq-input-send-icon': icon,
    '--vq-mode-card-active-bg': setLightness(accent, 0.12),
    '--vq-mode-card-active-border': raiseLightness(accent, 0.25),
  };
}

/** Sets the accent variables inline on the root element, over every theme's values. */
export function applyAccentTheme(accent: string, theme: string): void {
  const root = document.documentElement;
  for (const [name, value] of Object.entries(computeThemeVariables(accent, theme))) {
    root.style.setProperty(name, value);
  }
}

/** The order every window follows: the attribute first, then the accent for that theme. */
/** Gives the page its base font, Inter and then Noto Sans JP (main.css). */
export function applyBaseFont(): void {
  document.documentElement.classList.add('vq-base-font');
}

export function applyTheme(theme: string, accent: string): void {
  document.documentElement.setAttribute('data-theme', theme);
  applyAccentTheme(accent, theme);
}
