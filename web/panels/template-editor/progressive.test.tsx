// A big template is drawn part by part, a frame at a time, in the form and in the preview; a
// real template, and whatever is added once all is drawn, at once.
import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { emptyDoctorTemplate, type DoctorTemplateSchema } from '../template-schema';
import { FormEditor } from './FormEditor';
import { TemplatePreview } from './TemplatePreview';
import { itemUnits, itemsWithin, unitsOf } from './use-progressive';

// The program's frame budget, made smaller where a test draws frame by frame: the tests'
// document takes seconds for a thousand items, and a busy machine many times that.
const budget = vi.hoisted(() => ({ first: 0, frame: 0, real: { first: 0, frame: 0 } }));
vi.mock('./frame-budget', async (importOriginal) => {
  const real = await importOriginal<typeof import('./frame-budget')>();
  budget.real = { first: real.FIRST_FRAME_UNITS, frame: real.FRAME_UNITS };
  Object.assign(budget, budget.real);
  return {
    ...real,
    get FIRST_FRAME_UNITS() {
      return budget.first;
    },
    get FRAME_UNITS() {
      return budget.frame;
    },
  };
});
afterEach(() => Object.assign(budget, budget.real));

const grid = (sections: number, items: number): DoctorTemplateSchema => ({
  ...emptyDoctorTemplate(),
  template_name: '大きなテンプレート',
  sections: Array.from({ length: sections }, (_, s) => ({
    title: `【セクション${s + 1}】`,
    items: Array.from({ length: items }, (_, i) => ({ label: `所見${s + 1}-${i + 1}`, type: 'radio', options: ['あり', 'なし'] })),
  })),
});

describe('drawing a big template', () => {
  it('counts a section and each real item as one part of a frame', () => {
    const item = { label: '腫瘤の有無', options: ['あり', 'なし', '不明', '未選択・未記入'] };
    const sections = [{ title: '【原発巣】', items: [item, item, item] }, { items: [item, item] }, { items: [item] }];
    expect(itemsWithin(sections, Infinity)).toEqual([3, 2, 1]);
    expect(itemsWithin(sections, 6)).toEqual([3, 1]);
    expect(itemsWithin(sections, 1)).toEqual([0]);
    expect(itemsWithin(sections, 0)).toEqual([]);
  });

  // Long texts and long choice lists weigh what they cost to draw: a frame holds as much of them
  // as of real items. An item is drawn whole, and each frame draws more of a template.
  it.each([
    ['labels of 1,000 characters (1 + 96 units each)', { label: 'あ'.repeat(1000) }, 97, [11]],
    ['selects of 200 choices (1 + 98 for the choices + 105 for their 1,091 characters)', { label: 'L', options: Array.from({ length: 200 }, (_, i) => `選択肢${i}`) }, 204, [5]],
    ['a label of 100,000 characters, past a frame', { label: 'a'.repeat(100_000) }, 9997, [1]],
  ])('weighs %s', (_, item, units, inFrame) => {
    expect(itemUnits(item)).toBe(units);
    const sections = [{ title: 'S', items: Array.from({ length: 99 }, () => item) }];
    expect(itemsWithin(sections, 1000)).toEqual(inFrame);
    expect(unitsOf(sections)).toBe(1 + 99 * units);
  });

  it.each([
    ['the form', (t: DoctorTemplateSchema, g: number) => <FormEditor template={t} generation={g} onEdit={vi.fn()} />, '[data-testid="item-editor"]'],
    ['the preview', (t: DoctorTemplateSchema, g: number) => <TemplatePreview template={t} generation={g} />, '[role="radiogroup"]'],
  ])('%s draws 4 × 60 items over several frames, and a new template afresh', async (_, view, what) => {
    // A frame of 100 units here: 4 × 60 items take three (the program's bench draws 60 × 60 in
    // frames of 1,000).
    Object.assign(budget, { first: 100, frame: 100 });
    const count = () => document.querySelectorAll(what).length;
    const big = grid(4, 60);
    const { rerender } = render(view(big, 1));
    // The first frame's share: one whole section of 60 items, and 38 of the next after its title.
    const first = 98;
    expect(count()).toBe(first);
    await waitFor(() => expect(count()).toBe(240));

    // Once all is drawn, an edit that adds a section is drawn with it.
    const more = { ...big, sections: [...big.sections, ...grid(1, 60).sections] };
    rerender(view(more, 1));
    expect(count()).toBe(300);

    // Another template loaded or imported: drawn part by part again.
    rerender(view(grid(4, 60), 2));
    expect(count()).toBe(first);
    await act(() => new Promise((resolve) => requestAnimationFrame(resolve)));
    expect(count()).toBeGreaterThan(first);
  });

  it.each([
    ['the form', (t: DoctorTemplateSchema) => <FormEditor template={t} generation={1} onEdit={vi.fn()} />, '[data-testid="item-editor"]', 'section[data-testid="section-card"]'],
    ['the preview', (t: DoctorTemplateSchema) => <TemplatePreview template={t} generation={1} />, '.vq-te-preview__item', 'section.vq-te-card[aria-label^="【"]'],
  ])('%s draws the items of the sections near its view only, and keeps the room of those it lets go', (_, view, item, card) => {
    // The page's intersection observer, told here which sections are near the pane's view.
    const observers = new Map<Element, (entries: Partial<IntersectionObserverEntry>[]) => void>();
    vi.stubGlobal(
      'IntersectionObserver',
      class {
        constructor(private readonly callback: (entries: Partial<IntersectionObserverEntry>[]) => void) {}
        observe(element: Element) {
          observers.set(element, this.callback);
        }
        disconnect() {}
      },
    );
    const near = (section: Element, isIntersecting: boolean, height = 500) =>
      act(() => observers.get(section)!([{ isIntersecting, boundingClientRect: { height } as DOMRectReadOnly }]));
    render(view(grid(3, 5)));
    const sections = [...document.querySelectorAll(card)] as HTMLElement[];
    expect(sections).toHaveLength(3);
    expect(document.querySelectorAll(item)).toHaveLength(0);
    near(sections[0]!, true);
    near(sections[1]!, true);
    expect(sections.map((s) => s.querySelectorAll(item).length)).toEqual([5, 5, 0]);
    near(sections[0]!, false, 321);
    expect(sections.map((s) => s.querySelectorAll(item).length)).toEqual([0, 5, 0]);
    expect(sections[0]!.style.minHeight).toBe('321px');
    vi.unstubAllGlobals();
  });

  it('draws an opened item\'s 200 choice rows over several frames, and a real item\'s at once', async () => {
    const choices = (n: number) => Array.from({ length: n }, (_, i) => `部位${i + 1}`);
    const template = {
      ...emptyDoctorTemplate(),
      sections: [{ title: 'S', items: [{ label: '部位', type: 'select', options: choices(200) }, { label: '有無', type: 'radio', options: choices(3) }] }],
    };
    render(<FormEditor template={template} generation={1} onEdit={vi.fn()} />);
    const rows = () => document.querySelectorAll('input[aria-label^="選択肢"]').length;
    const [many, few] = screen.getAllByTestId('item-row');
    fireEvent.click(many!);
    expect(rows()).toBe(25);
    await waitFor(() => expect(rows()).toBe(200));
    fireEvent.click(many!);
    fireEvent.click(few!);
    expect(rows()).toBe(3);
  });

  it('draws a real template whole in the first frame', () => {
    render(<FormEditor template={grid(30, 30)} generation={1} onEdit={vi.fn()} />);
    expect(screen.getAllByTestId('item-editor')).toHaveLength(900);
  });
});
