import { describe, expect, it } from 'vitest';
import css from './theme.css?raw';
import { applyAccentTheme, computeThemeVariables, isDark, luminance } from './theme';

describe('computeThemeVariables', () => {
  it('gives the style sheet\'s light values for the default accent, the active card as a tint', () => {
    const vars = computeThemeVariables('#0B1B3A', 'light');
    expect(vars).toEqual({
      '--vq-brand': '#0B1B3A',
      '--vq-header-bg': '#0B1B3A',
      '--vq-header-text': '#FFFFFF',
      '--vq-header-icon-bg': 'rgba(11,27,58,0.15)',
      '--vq-bg-nav': '#0B1B3A',
      '--vq-bubble-user-bg': '#0B1B3A',
      '--vq-bubble-user-text': '#FFFFFF',
      '--vq-icon-bg': '#0B1B3A',
      '--vq-icon-text': '#FFFFFF',
      '--vq-icon-stroke': '#FFFFFF',
      '--vq-input-send-bg': '#0B1B3A',
      '--vq-input-send-icon': '#FFFFFF',
      '--vq-mode-card-active-bg': 'rgba(11,27,58,0.08)',
      '--vq-mode-card-active-border': '#0B1B3A',
    });
    expect(computeThemeVariables('#0B1B3A', 'gray')).toEqual(vars);
  });

  it('derives the dark values of the default accent', () => {
    expect(computeThemeVariables('#0B1B3A', 'dark')).toEqual({
      '--vq-brand': '#0B1B3A',
      '--vq-header-bg': '#0B1B3A',
      '--vq-header-text': '#FFFFFF',
      '--vq-header-icon-bg': 'rgba(11,27,58,0.25)',
      '--vq-bg-nav': '#15336d',
      '--vq-bubble-user-bg': '#15336d',
      '--vq-bubble-user-text': '#D0E4F7',
      '--vq-icon-bg': '#0f244d',
      '--vq-icon-text': '#8BADD4',
      '--vq-icon-stroke': '#8BADD4',
      '--vq-input-send-bg': '#15336d',
      '--vq-input-send-icon': '#8BADD4',
      '--vq-mode-card-active-bg': '#0a1833',
      '--vq-mode-card-active-border': '#1f4da5',
    });
  });

  it.each([
    ['a light accent in light', '#FFFFFF', 'light', { '--vq-header-text': '#1A1A1A', '--vq-bubble-user-text': '#1A1A1A', '--vq-icon-text': '#1A1A1A' }],
    ['a light accent in gray', '#ffffff', 'gray', { '--vq-header-text': '#1A1A1A', '--vq-brand': '#ffffff' }],
    ['a light accent in dark keeps N light', '#F0F0F0', 'dark', { '--vq-bg-nav': '#ffffff', '--vq-bubble-user-text': '#1A1A1A', '--vq-icon-text': '#1A1A1A' }],
    ['an unknown theme counts as light', '#0B1B3A', 'sepia', { '--vq-bg-nav': '#0B1B3A' }],
  ])('%s', (_name, accent, theme, expected) => {
    expect(computeThemeVariables(accent, theme)).toMatchObject(expected);
  });

  it('counts luminance just under 0.4 as dark and 0.4 and above as light', () => {
    // Greys around the threshold: #AAAAAA ≈ 0.402, #A9A9A9 ≈ 0.397.
    expect(luminance('#A9A9A9')).toBeLessThan(0.4);
    expect(luminance('#AAAAAA')).toBeGreaterThanOrEqual(0.4);
    expect(computeThemeVariables('#A9A9A9', 'light')['--vq-header-text']).toBe('#FFFFFF');
    expect(computeThemeVariables('#AAAAAA', 'light')['--vq-header-text']).toBe('#1A1A1A');
  });

  it('does not throw on an accent that is no colour; it counts as light', () => {
    expect(isDark('navy')).toBe(false);
    expect(() => computeThemeVariables('navy', 'dark')).not.toThrow();
  });
});

describe('applyAccentTheme', () => {
  it('sets the variables inline, where they stay until applied again', () => {
    applyAccentTheme('#0B1B3A', 'dark');
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--vq-bg-nav')).toBe('#15336d');
    document.documentElement.setAttribute('data-theme', 'light');
    expect(style.getPropertyValue('--vq-bg-nav')).toBe('#15336d');
    applyAccentTheme('#0B1B3A', 'light');
    expect(style.getPropertyValue('--vq-bg-nav')).toBe('#0B1B3A');
  });
});

describe('theme.css', () => {
  const blocks = [...css.matchAll(/([^{}]+)\{([^}]*)\}/g)].map(([, selector, body]) => ({
    selector: selector!.replace(/\/\*[\s\S]*?\*\//g, '').trim(),
    vars: Object.fromEntries([...body!.matchAll(/(--vq-[a-z-]+):\s*([^;]+);/g)].map(([, k, v]) => [k, v!.trim()])),
  }));
  const themed = (t: string) => blocks.find((b) => b.selector.includes(`'${t}'`))!.vars;

  it('defines 42 variables: 4 for every theme and the same 38 per theme', () => {
    const names = new Set(blocks.flatMap((b) => Object.keys(b.vars)));
    names.delete('--vq-accent'); // the accent as text colour, beside the set
    expect(names.size).toBe(42);
    expect(Object.keys(blocks[0]!.vars)).toHaveLength(4);
    for (const t of ['light', 'gray', 'dark']) expect(Object.keys(themed(t)).sort()).toEqual(Object.keys(themed('light')).sort());
    expect(Object.keys(themed('light'))).toHaveLength(38);
  });

  it.each([
    ['--vq-bg-page', '#FFFFFF', '#F1F0EC', '#13161C'],
    ['--vq-report-bg', '#FFFFFF', '#F4F3F0', '#272A32'],
    ['--vq-mode-card-active-border', '#0B1B3A', '#0B1B3A', '#4A7AB5'],
    ['--vq-status-danger-bg', 'rgba(226,75,74,.05)', 'rgba(226,75,74,.05)', 'rgba(226,75,74,.12)'],
  ])('%s per theme', (name, light, gray, dark) => {
    expect([themed('light')[name], themed('gray')[name], themed('dark')[name]]).toEqual([light, gray, dark]);
  });
});
