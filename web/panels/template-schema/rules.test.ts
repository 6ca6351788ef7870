// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  canExportTemplate,
  canReviewTemplate,
  canSaveTemplate,
  conditionHolds,
  createTemplateItem,
  emptyDoctorTemplate,
  itemTypeBadge,
  itemTypeInfo,
  NOT_ENTERED,
  ownerLevelLabel,
  summaryVersionLabel,
  withBound,
  withItemType,
  withOption,
  type DoctorTemplateItem,
  type DoctorTemplateSchema,
  type TemplateAnswers,
} from '.';

describe('item types', () => {
  it.each([
    ['radio', 'radio', 'ラジオ', 'ラジオボタン'],
    ['multiselect', 'multiselect', '複数選択', 'チェックボックス（複数選択）'],
    ['multi_select', 'multiselect', '複数選択', 'チェックボックス（複数選択）'],
    ['checkbox', 'multiselect', 'チェック', 'チェックボックス（複数選択）'],
    ['text', 'text_input', 'テキスト', 'テキスト入力'],
    ['textarea', 'text_area', 'テキストエリア', 'テキストエリア'],
    ['number', 'number_input', '数値', '数値入力'],
    ['selectbox', 'select', 'ドロップダウン', 'ドロップダウン'],
  ])('%s is %s (%s, %s)', (type, canonical, shortLabel, longLabel) => {
    expect(itemTypeInfo(type)).toMatchObject({ canonical, shortLabel, longLabel });
  });

  it('shows a type outside the table by its raw name', () => {
    expect(itemTypeInfo('date')).toBeUndefined();
    expect(itemTypeInfo('toString')).toBeUndefined();
    expect(itemTypeBadge('date')).toBe('date');
  });
});

describe('owner levels and revisions', () => {
  it('labels the levels for lists and the save target', () => {
    expect([ownerLevelLabel(2), ownerLevelLabel(3), ownerLevelLabel(2, 'save-target'), ownerLevelLabel(3, 'save-target')]).toEqual([
      '施設共有',
      '個人',
      '施設共有',
      '個人テンプレ',
    ]);
    expect([summaryVersionLabel({ version: 4 }), summaryVersionLabel({})]).toEqual(['v4', 'v1']);
  });
});

describe('editor rules', () => {
  const named = { ...emptyDoctorTemplate(), template_name: 'T' };
  const section = { title: 'S', items: [] };
  it.each([
    ['no name, no section', emptyDoctorTemplate(), false, false, false],
    ['a name, no section', named, false, true, false],
    ['a section, no name', { ...emptyDoctorTemplate(), sections: [section] }, false, false, true],
    ['a name and a section', { ...named, sections: [section] }, true, true, true],
  ])('%s: save %s, export %s, review %s', (_, t, save, exportable, review) => {
    expect([canSaveTemplate(t), canExportTemplate(t), canReviewTemplate(t)]).toEqual([save, exportable, review]);
  });

  it.each([
    ['text_input', { label: 'q', type: 'text_input', default: NOT_ENTERED }],
    ['radio', { label: 'q', type: 'radio', options: [NOT_ENTERED], default: NOT_ENTERED }],
    ['multiselect', { label: 'q', type: 'multiselect', options: [NOT_ENTERED], default: [NOT_ENTERED] }],
    ['number_input', { label: 'q', type: 'number_input', default: NOT_ENTERED }],
  ])('a new %s item', (type, expected) => {
    expect(createTemplateItem('q', type)).toEqual(expected);
  });

  it('gives an item changed to a choice type the not-entered option only when it has none', () => {
    const radio: DoctorTemplateItem = { label: 'q', type: 'radio', options: ['a', 'b', 'c'], default: 'a' };
    expect(withItemType(radio, 'text_input')).toEqual({ ...radio, type: 'text_input' });
    expect(withItemType({ label: 'q', type: 'text_input' }, 'select')).toEqual({ label: 'q', type: 'select', options: [NOT_ENTERED] });
    expect(withItemType({ label: 'q', type: 'text_input', options: [] }, 'checkbox').options).toEqual([NOT_ENTERED]);
  });

  it('appends a trimmed option, refuses an empty one, allows repeats', () => {
    expect(withOption(['a'], '  b ')).toEqual(['a', 'b']);
    expect(withOption(['a'], '   ')).toEqual(['a']);
    expect(withOption(['a'], 'a')).toEqual(['a', 'a']);
    expect(withOption(undefined, 'x')).toEqual(['x']);
  });

  it('sets min and step from their fields, a cleared field removes them', () => {
    const item: DoctorTemplateItem = { label: 'n', type: 'number_input', min: 1, step: 2 };
    expect(withBound(item, 'min', '0')).toEqual({ ...item, min: 0 });
    expect(withBound(item, 'step', '0.5')).toEqual({ ...item, step: 0.5 });
    expect(withBound(item, 'min', '')).toEqual({ label: 'n', type: 'number_input', step: 2 });
    expect(withBound(item, 'step', 'abc')).not.toHaveProperty('step');
  });
});

describe('conditionHolds', () => {
  const template: DoctorTemplateSchema = {
    ...emptyDoctorTemplate(),
    sections: [
      {
        title: 'S',
        items: [
          { label: '有無', type: 'radio', options: ['あり', 'なし'] },
          { label: '径', type: 'number_input' },
          { label: '所見', type: 'multiselect', options: ['a'] },
          { label: '部位', type: 'text_input' },
        ],
      },
    ],
  };
  const when = (field: string, equals: string): DoctorTemplateItem => ({ label: 'x', type: 'text_input', visible_if: { field, equals } });

  it.each<[string, DoctorTemplateItem, TemplateAnswers, boolean]>([
    ['no condition', { label: 'x', type: 'text' }, {}, true],
    ['the radio answer equals the value', when('有無', 'あり'), { 有無: 'あり' }, true],
    ['another radio answer', when('有無', 'あり'), { 有無: 'なし' }, false],
    ['not answered yet', when('有無', 'あり'), {}, false],
    ['no item has that label', when('無い', 'あり'), { 無い: 'あり' }, false],
    ['no field chosen', when('', ''), { '': '' }, false],
    ['a number answer', when('径', '3'), { 径: 3 }, false],
    ['a number item answered with text', when('径', '3'), { 径: '3' }, false],
    ['a multiselect answer', when('所見', 'a'), { 所見: ['a'] }, false],
    ['a text answer, exactly', when('部位', '右'), { 部位: '右' }, true],
    ['a text answer, not exactly', when('部位', '右'), { 部位: '右 ' }, false],
  ])('%s', (_, item, answers, holds) => {
    expect(conditionHolds(template, item, answers)).toBe(holds);
  });
});
