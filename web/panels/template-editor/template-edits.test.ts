// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { NOT_ENTERED, emptyDoctorTemplate, type DoctorTemplateItem, type DoctorTemplateSchema } from '../template-schema';
import {
  addItem,
  addSection,
  changeItemType,
  conditionFieldChoices,
  moveEntry,
  moveItem,
  moveSection,
  removeItem,
  removeSection,
  setMetaField,
  updateSection,
  withCondition,
} from './template-edits';

const item = (label: string, extra: Partial<DoctorTemplateItem> = {}): DoctorTemplateItem => ({ label, type: 'text_input', ...extra });

function sample(): DoctorTemplateSchema {
  return {
    ...emptyDoctorTemplate(),
    template_name: 'T',
    meta: { modality: 'CT', extra_key: 'kept' },
    sections: [
      { title: 'A', items: [item('a1'), item('a2'), item('a3')] },
      { title: 'B', items: [item('b1')] },
    ],
  };
}

/** A deep copy, to show an edit left its input as it was. */
const frozen = (t: DoctorTemplateSchema) => JSON.parse(JSON.stringify(t)) as DoctorTemplateSchema;

describe('template edits', () => {
  it.each([
    ['add section', (t: DoctorTemplateSchema) => addSection(t)],
    ['update section', (t: DoctorTemplateSchema) => updateSection(t, 1, { title: 'B2', items: [] })],
    ['remove section', (t: DoctorTemplateSchema) => removeSection(t, 0)],
    ['move section', (t: DoctorTemplateSchema) => moveSection(t, 1, 0)],
    ['set meta', (t: DoctorTemplateSchema) => setMetaField(t, 'note', 'メモ')],
  ])('%s returns a new template and leaves the old one as it was', (_name, edit) => {
    const t = sample();
    const before = frozen(t);
    const next = edit(t);
    expect(next).not.toBe(t);
    expect(t).toEqual(before);
  });

  it('a new section is numbered after the ones there are', () => {
    const t = addSection(sample());
    expect(t.sections.map((s) => s.title)).toEqual(['A', 'B', '【セクション3】']);
    expect(t.sections[2]!.items).toEqual([]);
  });

  it('a meta edit keeps the other keys, those the editor does not show included', () => {
    expect(setMetaField(sample(), 'modality', 'MRI').meta).toEqual({ modality: 'MRI', extra_key: 'kept' });
  });

  it.each<[string, number, number, string[]]>([
    ['last to first', 2, 0, ['a3', 'a1', 'a2']],
    ['first to last', 0, 2, ['a2', 'a3', 'a1']],
    ['one down', 0, 1, ['a2', 'a1', 'a3']],
    ['onto itself', 1, 1, ['a1', 'a2', 'a3']],
    ['from outside the list', 5, 0, ['a1', 'a2', 'a3']],
    ['to outside the list', 0, -1, ['a1', 'a2', 'a3']],
  ])('moving an item %s', (_name, from, to, labels) => {
    const s = sample().sections[0]!;
    expect(moveItem(s, from, to).items.map((i) => i.label)).toEqual(labels);
    expect(s.items.map((i) => i.label)).toEqual(['a1', 'a2', 'a3']);
  });

  it('moveEntry copies the list even when nothing moves', () => {
    const list = [1, 2];
    expect(moveEntry(list, 0, 0)).not.toBe(list);
  });

  it.each<[string, DoctorTemplateItem]>([
    ['text_input', { label: '質問4', type: 'text_input', default: NOT_ENTERED }],
    ['multiselect', { label: '質問4', type: 'multiselect', options: [NOT_ENTERED], default: [NOT_ENTERED] }],
    ['radio', { label: '質問4', type: 'radio', options: [NOT_ENTERED], default: NOT_ENTERED }],
    ['number_input', { label: '質問4', type: 'number_input', default: NOT_ENTERED }],
  ])('a new %s item after three', (type, expected) => {
    const s = addItem(sample().sections[0]!, type);
    expect(s.items[3]).toEqual(expected);
  });

  it('removing an item or a section keeps the others in order', () => {
    expect(removeItem(sample().sections[0]!, 1).items.map((i) => i.label)).toEqual(['a1', 'a3']);
    expect(removeSection(sample(), 0).sections.map((s) => s.title)).toEqual(['B']);
  });
});

describe('type changes', () => {
  it.each<[string, DoctorTemplateItem, string, Partial<DoctorTemplateItem>]>([
    ['radio with options to text keeps them', item('q', { type: 'radio', options: ['x', 'y', 'z'], default: 'x' }), 'text_input', { options: ['x', 'y', 'z'], default: 'x' }],
    ['text without options to select gets the marker', item('q', { default: 'a' }), 'select', { options: [NOT_ENTERED], default: 'a' }],
    ['text to multiselect makes the default a list', item('q', { default: NOT_ENTERED }), 'multiselect', { options: [NOT_ENTERED], default: [NOT_ENTERED] }],
    ['multiselect to radio takes the first listed value', item('q', { type: 'multiselect', options: ['a', 'b'], default: ['b', 'a'] }), 'radio', { default: 'b' }],
    ['multiselect with an empty list to text gets the marker', item('q', { type: 'checkbox', default: [] }), 'text_area', { default: NOT_ENTERED }],
    ['between multiselect aliases nothing is converted', item('q', { type: 'multi_select', options: ['a'], default: ['a'] }), 'multiselect', { default: ['a'] }],
    ['between one-value types nothing is converted', item('q', { type: 'radio', options: ['a'], default: 'a' }), 'select', { default: 'a' }],
  ])('%s', (_name, before, type, expected) => {
    const after = changeItemType(before, type);
    expect(after).toMatchObject({ ...expected, type });
  });

  it('an item without a default gets none', () => {
    expect('default' in changeItemType(item('q'), 'multiselect')).toBe(false);
  });
});

describe('conditions', () => {
  it('switching on gives an empty condition, switching off removes the key', () => {
    const on = withCondition(item('q'), true);
    expect(on.visible_if).toEqual({ field: '', equals: '' });
    expect('visible_if' in withCondition(on, false)).toBe(false);
  });

  it('the field choices are every other label in template order', () => {
    expect(conditionFieldChoices(sample(), 'a2')).toEqual(['a1', 'a3', 'b1']);
  });
});
