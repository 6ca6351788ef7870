// Reads how a window is actually drawn: the contrast of every visible text, control and icon
// against the background it sits on (`contrastFailures`: axe-core's color-contrast rule, run in the
// page), and the layout's rendered boxes (`pageLooks`: text or controls clipped, overlapping each
// other or running off the window, which no library checks). Both run inside the page, over what
// the engine computes, so a rule that loses to a later one, a variable no theme sets or a flex
// item that cannot shrink is caught as it is drawn.
import fs from 'node:fs';
import { createRequire } from 'node:module';

/**
 * Page script, self-contained (it is sent to the page as its text): the layout faults of what
 * the window shows now.
 */
export function pageLooks() {
  /** An element by its nearest classes and label, with the start of its text. */
  function describe(el) {
    const parts = [];
    for (let n = el; n && n.nodeType === 1 && parts.length < 3; n = n.parentElement) {
      const cls = [...n.classList].slice(0, 2).map((c) => `.${c}`).join('');
      const label = n.getAttribute('aria-label');
      parts.unshift(`${n.tagName.toLowerCase()}${cls}${label ? `[${label}]` : ''}`);
    }
    const text = (el.value || el.textContent || el.getAttribute('title') || '').replace(/\s+/g, ' ').trim().slice(0, 40);
    return `${parts.join(' > ')} "${text}"`;
  }

  /** The boxes of an element's own lines of text (not its children's). */
  function textRects(el) {
    const rects = [];
    for (const node of el.childNodes) {
      if (node.nodeType !== 3 || !node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      rects.push(...[...range.getClientRects()].filter((r) => r.width > 0.5 && r.height > 0.5));
    }
    return rects;
  }

  /**
   * The layout faults of what the window shows now: a text or control cut by a box
   * that hides its overflow (its own or an ancestor's), pushed past the window, overlapping
   * another one, a drop-down entry under its arrow, a short control label broken over
   * lines, a list that scrolls sideways.
   * @returns {string[]}
   */
  function layoutFaults() {
    const faults = new Set();
    const W = document.documentElement.clientWidth;
    const H = document.documentElement.clientHeight;
    const visible = (el) => {
      const st = getComputedStyle(el);
      if (st.visibility !== 'visible' || st.display === 'none' || +st.opacity === 0) return false;
      const r = el.getBoundingClientRect();
      return r.width > 0 && r.height > 0;
    };
    const CONTROL = 'button, input:not([type="hidden"]), select, textarea, a[href], [role="button"], [role="tab"], [role="menuitem"], [role="checkbox"], [role="switch"]';
    const isField = (el) => el.matches('input, textarea, select, [contenteditable="true"]');

    // The items: controls by their box, other texts by their lines.
    const items = [];
    for (const el of document.body.querySelectorAll('*')) {
      if (el instanceof SVGElement || !visible(el)) continue;
      if (el.closest('[aria-hidden="true"]')) continue;
      const control = el.matches(CONTROL);
      const rects = control ? [el.getBoundingClientRect()] : textRects(el);
      if (!rects.length) continue;
      items.push({ el, control, rects });
    }

    // Clipping and leaving the window: each box against the ancestors that cut their overflow. What
    // remains in sight of each box is kept for the overlaps below.
    for (const item of items) {
      const { el, rects } = item;
      item.seen = [];
      for (const r of rects) {
        let clip = { left: -Infinity, top: -Infinity, right: Infinity, bottom: Infinity };
        let scrolled = false;
        // A text's own box cuts it too (an ellipsis), without that being a fault of its own.
        if (!item.control) {
          const st = getComputedStyle(el);
          const box = el.getBoundingClientRect();
          if (st.overflowX !== 'visible') clip = { ...clip, left: box.left, right: box.right };
          if (st.overflowY !== 'visible') clip = { ...clip, top: box.top, bottom: box.bottom };
        }
        for (let a = el.parentElement; a && a !== document.documentElement; a = a.parentElement) {
          const st = getComputedStyle(a);
          const box = a.getBoundingClientRect();
          const x = st.overflowX;
          const y = st.overflowY;
          const cut = (v) => v === 'hidden' || v === 'clip';
          const scroll = (v) => v === 'auto' || v === 'scroll';
          const inner = {
            left: box.left + a.clientLeft,
            top: box.top + a.clientTop,
            right: box.left + a.clientLeft + a.clientWidth,
            bottom: box.top + a.clientTop + a.clientHeight,
          };
          if (cut(x) && (r.left < inner.left - 1 || r.right > inner.right + 1) && st.textOverflow !== 'ellipsis') {
            faults.add(`clipped sideways by ${describe(a)}: ${describe(el)}`);
          }
          if (cut(y) && !scrolled && (r.top < inner.top - 1 || r.bottom > inner.bottom + 1) && r.top < inner.bottom && r.bottom > inner.top) {
            faults.add(`clipped by ${describe(a)}: ${describe(el)}`);
          }
          if (scroll(y) || scroll(x)) scrolled = true;
          if (x !== 'visible') clip = { ...clip, left: Math.max(clip.left, inner.left), right: Math.min(clip.right, inner.right) };
          if (y !== 'visible') clip = { ...clip, top: Math.max(clip.top, inner.top), bottom: Math.min(clip.bottom, inner.bottom) };
        }
        // What a scrollable box holds may lie beyond its edge; the box itself may not leave the window.
        const seen = {
          left: Math.max(r.left, clip.left),
          right: Math.min(r.right, clip.right),
          top: Math.max(r.top, clip.top),
          bottom: Math.min(r.bottom, clip.bottom),
        };
        if (seen.right <= seen.left || seen.bottom <= seen.top) continue;
        item.seen.push(seen);
        if (seen.left < -1 || seen.top < -1 || seen.right > W + 1 || seen.bottom > H + 1) {
          faults.add(`leaves the window (${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)} of ${W}×${H}): ${describe(el)}`);
        }
      }
    }

    // A text cut by its own box (an ellipsis is drawn on purpose; fields scroll their text).
    for (const { el } of items) {
      if (isField(el)) continue;
      const st = getComputedStyle(el);
      const cuts = (v) => v === 'hidden' || v === 'clip';
      if (st.textOverflow === 'ellipsis') continue;
      if ((cuts(st.overflowX) && el.scrollWidth > el.clientWidth + 1) || (cuts(st.overflowY) && el.scrollHeight > el.clientHeight + 1)) {
        faults.add(`text cut by its own box (${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight}): ${describe(el)}`);
      }
    }

    // A one-line field's placeholder wider than the field ("開始 例202"): it is cut, never scrolled.
    // WebKit gives no computed style of ::placeholder: its font is the field's, with the size and
    // weight of the last placeholder rule that matches the field (rules in source order).
    const placeholderRules = [];
    for (const sheet of document.styleSheets) {
      let rules = [];
      try { rules = [...sheet.cssRules]; } catch { /* another origin's sheet */ }
      for (const rule of rules) {
        if (!(rule instanceof CSSStyleRule) || !rule.selectorText.includes('::placeholder')) continue;
        const bases = rule.selectorText.split(',').map((p) => p.trim()).filter((p) => p.endsWith('::placeholder'))
          .map((p) => p.slice(0, -'::placeholder'.length) || '*');
        placeholderRules.push({ bases, style: rule.style });
      }
    }
    const measurer = document.createElement('canvas').getContext('2d');
    for (const { el } of items) {
      if (!(el instanceof HTMLInputElement) || !el.placeholder || el.value) continue;
      const st = getComputedStyle(el);
      const ph = { fontStyle: st.fontStyle, fontWeight: st.fontWeight, fontSize: st.fontSize, fontFamily: st.fontFamily };
      for (const { bases, style } of placeholderRules) {
        if (!bases.some((b) => { try { return el.matches(b); } catch { return false; } })) continue;
        if (style.fontSize) ph.fontSize = style.fontSize;
        if (style.fontWeight) ph.fontWeight = style.fontWeight;
      }
      const need = measurer.measureText(el.placeholder).width;
      const room = el.clientWidth - parseFloat(st.paddingLeft) - parseFloat(st.paddingRight);
      if (need > room + 1) faults.add(`placeholder cut by its field (${Math.ceil(need)} in ${Math.floor(room)}): ${describe(el)} "${el.placeholder}"`);
    }

    // A drop-down whose chosen entry runs under its arrow ("個人テンプ▾"). WebKitGTK sizes a
    // select to its text and padding plus room for the arrow, then draws the arrow wider than that
    // room: the entry needs the arrow's drawn width (some 36 px with its margins) beside it.
    const ARROW_PX = 36;
    for (const { el } of items) {
      if (!(el instanceof HTMLSelectElement) || el.multiple || el.size > 1 || !el.selectedOptions[0]) continue;
      const st = getComputedStyle(el);
      measurer.font = `${st.fontStyle} ${st.fontWeight} ${st.fontSize} ${st.fontFamily}`;
      const need = measurer.measureText(el.selectedOptions[0].textContent.trim()).width + parseFloat(st.paddingLeft) + ARROW_PX;
      if (need > el.clientWidth + 1) faults.add(`drop-down entry under its arrow (${Math.ceil(need)} in ${el.clientWidth}): ${describe(el)}`);
    }

    // A short control label broken over lines ("DB/読/込").
    for (const { el, control } of items) {
      if (!control || isField(el)) continue;
      const label = (el.textContent ?? '').trim();
      if (!label || label.length > 14 || el.querySelector('div, p, ul, br')) continue;
      const range = document.createRange();
      range.selectNodeContents(el);
      // A new line starts below the bottom of the one before (an emoji's taller box is the same line).
      const boxes = [...range.getClientRects()].filter((r) => r.width > 0.5).sort((a, b) => a.top - b.top);
      let lines = 0;
      let bottom = -Infinity;
      for (const r of boxes) {
        if (r.top >= bottom - 2) lines += 1;
        bottom = Math.max(bottom, r.bottom);
      }
      if (lines > 1) faults.add(`label broken over ${lines} lines: ${describe(el)}`);
    }

    // A list that scrolls sideways (a long word or address pushed it wider).
    for (const el of document.body.querySelectorAll('*')) {
      if (isField(el) || !visible(el)) continue;
      const st = getComputedStyle(el);
      if (/(auto|scroll)/.test(st.overflowX) && /(auto|scroll)/.test(st.overflowY) && el.scrollWidth > el.clientWidth + 1) {
        faults.add(`scrolls sideways (${el.scrollWidth} in ${el.clientWidth}): ${describe(el)}`);
      }
    }

    // Overlaps: two items drawn over each other, neither inside the other. Only what is on top
    // somewhere counts (a menu over the page hides what is under it).
    const onTop = ({ el, seen }) =>
      seen.some((r) => {
        const x = Math.min(Math.max((r.left + r.right) / 2, 0), W - 1);
        const y = Math.min(Math.max((r.top + r.bottom) / 2, 0), H - 1);
        const hit = document.elementFromPoint(x, y);
        return hit && (hit === el || el.contains(hit) || hit.contains(el));
      });
    // A menu or a drawer is a layer of its own (positioned, stacked above the page): drawn over what
    // is beneath on purpose. Overlaps count inside one layer.
    const layerOf = (el) => {
      for (let n = el; n && n !== document.body; n = n.parentElement) {
        const st = getComputedStyle(n);
        if ((st.position === 'absolute' || st.position === 'fixed') && st.zIndex !== 'auto') return n;
      }
      return document.body;
    };
    const shown = items.filter(onTop).map((it) => ({ ...it, layer: layerOf(it.el) }));
    for (let i = 0; i < shown.length; i++) {
      for (let j = i + 1; j < shown.length; j++) {
        const a = shown[i];
        const b = shown[j];
        if (a.el.contains(b.el) || b.el.contains(a.el) || a.layer !== b.layer) continue;
        const hit = a.seen.some((p) =>
          b.seen.some((q) => Math.min(p.right, q.right) - Math.max(p.left, q.left) > 2 && Math.min(p.bottom, q.bottom) - Math.max(p.top, q.top) > 2),
        );
        if (hit) faults.add(`overlaps: ${describe(a.el)} and ${describe(b.el)}`);
      }
    }
    return [...faults];
  }

  return layoutFaults();
}

const AXE_SOURCE = fs.readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

/**
 * @typedef {object} ContrastFailure
 * @property {string} name the element (axe's selector) and the start of its text
 * @property {number} ratio @property {number} need @property {string} fg @property {string} bg
 * @property {string} by "axe", or "ours" for what axe cannot measure (below)
 */

/**
 * The contrast failures of what the selected window shows now, every scrollable list walked from
 * top to bottom: axe-core's color-contrast rule (4.5 : 1 for text, 3 : 1 for large text; disabled
 * controls and emoji not measured). What axe does not decide is measured here as before: icons (an
 * SVG's stroke or fill against its background, 3 : 1), which the rule does not look at, and the
 * texts it leaves undecided over a gradient, partly overlapped, or of a symbol or one character
 * (see OURS in the page script).
 * @param {import('./app.mjs').App} app
 * @returns {Promise<ContrastFailure[]>}
 */
export async function contrastFailures(app) {
  if (!(await app.run(() => typeof window.axe === 'object'))) await app.run(AXE_SOURCE);
  const r = await app.runAsync(pageContrast);
  if (!r.ok) throw new Error(`the contrast walk failed in the page: ${r.error.text}`);
  if (process.env.VQ_E2E_CONTRAST_UNDECIDED) {
    process.stderr.write(`[contrast] left undecided by axe:\n${(await app.run(() => window.__vqContrastUndecided)).join('\n')}\n`);
  }
  return r.value;
}

/** Page script, self-contained: the walk of `contrastFailures` (axe is there already). */
async function pageContrast() {
  const failures = new Map();
  const add = (f) => failures.has(f.name) || failures.set(f.name, f);
  const textOf = (el) => (el?.value || el?.textContent || el?.getAttribute?.('title') || '').replace(/\s+/g, ' ').trim().slice(0, 40);
  const hex = (c) => `#${c.slice(0, 3).map((v) => Math.round(v).toString(16).padStart(2, '0')).join('')}`;

  // Our own measure, for what axe leaves undecided: colours resolved through the ancestors.
  const ctx = document.createElement('canvas').getContext('2d', { willReadFrequently: true });
  ctx.canvas.width = ctx.canvas.height = 1;
  const cache = new Map();
  /** Any CSS colour as [r, g, b, a] (0..255, a 0..1), painted once. */
  function rgba(colour) {
    if (!cache.has(colour)) {
      ctx.clearRect(0, 0, 1, 1);
      ctx.fillStyle = '#000';
      ctx.fillStyle = colour;
      ctx.fillRect(0, 0, 1, 1);
      const d = ctx.getImageData(0, 0, 1, 1).data;
      cache.set(colour, [d[0], d[1], d[2], d[3] / 255]);
    }
    return cache.get(colour);
  }
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const lum = (c) => {
    const [r, g, b] = c.slice(0, 3).map((v) => {
      const x = v / 255;
      return x <= 0.03928 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const ratio = (a, b) => {
    const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
    return (hi + 0.05) / (lo + 0.05);
  };
  /** The colours under `el` (one per gradient stop), resolved through its ancestors; null over a picture. */
  function backgroundsOf(el) {
    const stack = [];
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) {
      const st = getComputedStyle(n);
      const img = st.backgroundImage;
      if (img && /url\(/.test(img)) return null;
      const stops = img && img !== 'none' ? (img.match(/(rgba?\([^)]*\)|color\([^)]*\)|#[0-9a-f]{3,8}\b)/gi) ?? []).map(rgba) : [];
      const colour = rgba(st.backgroundColor);
      stack.push({ colour, stops });
      if (colour[3] >= 1 || stops.some((c) => c[3] >= 1)) break;
    }
    let bases = [[255, 255, 255, 1]]; // the web view's own canvas
    for (const l of stack.reverse()) {
      let next = bases.map((b) => over(l.colour, b));
      if (l.stops.length) next = l.stops.flatMap((st) => next.map((b) => over(st, b)));
      bases = next;
    }
    return bases;
  }
  function opacityOf(el) {
    let o = 1;
    for (let n = el; n && n.nodeType === 1; n = n.parentElement) o *= +getComputedStyle(n).opacity;
    return o;
  }
  function measure(el, paint, need, name) {
    const bgs = backgroundsOf(el);
    if (!bgs) return;
    const fg = rgba(paint);
    const alpha = fg[3] * opacityOf(el);
    if (alpha === 0) return;
    let worst = null;
    for (const bg of bgs) {
      const drawn = over([fg[0], fg[1], fg[2], alpha], bg);
      const r = ratio(drawn, bg);
      if (!worst || r < worst.r) worst = { r, drawn, bg };
    }
    if (worst.r + 0.005 < need) add({ name, ratio: Math.round(worst.r * 100) / 100, need, fg: hex(worst.drawn), bg: hex(worst.bg), by: 'ours' });
  }
  const describe = (el) => {
    const parts = [];
    for (let n = el; n && n.nodeType === 1 && parts.length < 3; n = n.parentElement) {
      const cls = [...n.classList].slice(0, 2).map((c) => `.${c}`).join('');
      const label = n.getAttribute('aria-label');
      parts.unshift(`${n.tagName.toLowerCase()}${cls}${label ? `[${label}]` : ''}`);
    }
    return parts.join(' > ');
  };
  /** Icons: what is drawn on top at a point of its box, not disabled, stroke or fill 3 : 1. */
  function icons() {
    for (const svg of document.querySelectorAll('svg')) {
      const st = getComputedStyle(svg);
      if (st.visibility !== 'visible' || st.display === 'none') continue;
      if (svg.closest('[disabled], [aria-disabled="true"], fieldset:disabled')) continue;
      const box = svg.getBoundingClientRect();
      if (box.width < 4 || box.right < 0 || box.bottom < 0 || box.left > innerWidth || box.top > innerHeight) continue;
      const hit = document.elementFromPoint(Math.min(Math.max(box.left + box.width / 2, 0), innerWidth - 1), Math.min(Math.max(box.top + Math.min(box.height / 2, 8), 0), innerHeight - 1));
      if (!hit || !(hit === svg || svg.contains(hit) || hit.contains(svg))) continue;
      const shape = svg.querySelector('path, circle, rect, line, polyline, polygon') ?? svg;
      const sst = getComputedStyle(shape);
      const paint = sst.stroke !== 'none' && sst.stroke ? sst.stroke : sst.fill;
      if (!paint || paint === 'none' || /url\(/.test(paint)) continue;
      const host = svg.parentElement ?? svg;
      measure(host, paint, 3, `icon: ${describe(host)} "${textOf(host)}"`);
    }
  }

  // What axe leaves undecided and we measure as we did before it: text over a gradient (against
  // each stop), text that another box overlaps in part (when it is what is drawn at its middle), and
  // a symbol or a single character (axe will not judge them; emoji, drawn in their own colours,
  // are left out). Text outside the window's view is measured when the walk scrolls it in; empty
  // fields and text over a picture are not measured, as before.
  const OURS = new Set(['bgGradient', 'bgOverlap', 'elmPartiallyObscured', 'nonBmp', 'shortTextContent']);
  const PICTO = /^[\s\p{Extended_Pictographic}\p{Emoji_Modifier}\u200d\ufe0f\u20e3]*$/u;
  const onTop = (el) => {
    const r = el.getBoundingClientRect();
    if (r.right < 0 || r.bottom < 0 || r.left > innerWidth || r.top > innerHeight) return false;
    const hit = document.elementFromPoint(Math.min(Math.max(r.left + r.width / 2, 0), innerWidth - 1), Math.min(Math.max(r.top + Math.min(r.height / 2, 8), 0), innerHeight - 1));
    return !!hit && (hit === el || el.contains(hit) || hit.contains(el));
  };
  const undecided = new Map();
  async function checkAll() {
    const result = await window.axe.run(document, {
      runOnly: { type: 'rule', values: ['color-contrast'] },
      resultTypes: ['violations', 'incomplete'],
    });
    for (const v of result.violations) {
      for (const node of v.nodes) {
        const data = node.any[0]?.data ?? {};
        const el = document.querySelector(node.target.join(' '));
        add({
          name: `text: ${node.target.join(' ')} "${textOf(el)}"`,
          ratio: data.contrastRatio,
          need: Number(String(data.expectedContrastRatio).replace(/:1$/, '')),
          fg: data.fgColor,
          bg: data.bgColor,
          by: 'axe',
        });
      }
    }
    for (const v of result.incomplete) {
      for (const node of v.nodes) {
        const data = node.any[0]?.data ?? {};
        const el = document.querySelector(node.target.join(' '));
        const key = data.messageKey ?? 'unknown';
        if (OURS.has(key) && el && !PICTO.test(el.textContent) && onTop(el)) {
          const st = getComputedStyle(el);
          const size = parseFloat(st.fontSize);
          const large = size >= 24 || (size >= 18.66 && +st.fontWeight >= 700);
          measure(el, st.webkitTextFillColor || st.color, large ? 3 : 4.5, `text: ${node.target.join(' ')} "${textOf(el)}"`);
        } else {
          undecided.set(`${key}: ${node.target.join(' ')}`, true);
        }
      }
    }
    icons();
  }

  // Every scrollable list from its top to its end, then back where it was.
  const scrollers = [...document.querySelectorAll('*')].filter((el) => {
    const st = getComputedStyle(el);
    return /(auto|scroll)/.test(st.overflowY) && el.scrollHeight > el.clientHeight + 1 && el.clientHeight > 40;
  });
  await checkAll();
  for (const el of scrollers) {
    const was = el.scrollTop;
    el.style.scrollBehavior = 'auto';
    for (let top = 0; top < el.scrollHeight; top += Math.max(40, el.clientHeight - 20)) {
      el.scrollTop = top;
      await checkAll();
    }
    el.scrollTop = was;
    el.style.scrollBehavior = '';
  }
  window.__vqContrastUndecided = [...undecided.keys()];
  return [...failures.values()];
}
