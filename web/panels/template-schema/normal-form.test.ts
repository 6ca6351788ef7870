// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  buildTemplateBody,
  buildTemplateSaveRequest,
  emptyDoctorTemplate,
  normaliseDoctorTemplate,
  NOT_ENTERED,
  readTemplateYaml,
  type DoctorTemplateSchema,
} from '.';

const template = (over: Partial<DoctorTemplateSchema> = {}): DoctorTemplateSchema => ({
  template_name: '膀胱癌 CT',
  version: 'v2',
  meta: { modality: 'CT', body_region: '', primary_purpose: '', contrast_assumption: '', note: '' },
  sections: [{ title: '【原発巣】', items: [{ label: '部位', type: 'radio', options: ['右', '左'], default: NOT_ENTERED }] }],
  ...over,
});

describe('normaliseDoctorTemplate', () => {
  it.each([
    ['a missing name takes the fallback', {}, '表示名', { template_name: '表示名' }],
    ['an empty name takes the fallback', { template_name: '' }, '表示名', { template_name: '表示名' }],
    ['a name wins over the fallback', { template_name: '元' }, '表示名', { template_name: '元' }],
    ['no name and no fallback give an empty name', {}, undefined, { template_name: '' }],
    ['a missing version is "v1.0"', {}, undefined, { version: 'v1.0' }],
    ['an empty version is "v1.0"', { version: '' }, undefined, { version: 'v1.0' }],
    ['a numeric version from JSON is its text', { version: 2 }, undefined, { version: '2' }],
    ['a name that is a number is its text', { template_name: 2024 }, undefined, { template_name: '2024' }],
    ['a NUL in the name is left out', { template_name: '胸部\u0000CT' }, undefined, { template_name: '胸部CT' }],
    ['a name of NULs alone takes the fallback', { template_name: '\u0000' }, '表示名', { template_name: '表示名' }],
    ['missing meta is empty', {}, undefined, { meta: {} }],
    ['meta keeps further keys as they are', { meta: { modality: 'CT', owner: { dept: 'RAD' } } }, undefined, { meta: { modality: 'CT', owner: { dept: 'RAD' } } }],
    ['missing sections are none', {}, undefined, { sections: [] }],
    ['sections that are not a list are none', { sections: 'x' }, undefined, { sections: [] }],
    ['a source that is not a mapping is an empty template', 'plain', undefined, { template_name: '', version: 'v1.0', meta: {}, sections: [] }],
  ])('%s', (_, source, fallback, expected) => {
    expect(normaliseDoctorTemplate(source, fallback)).toMatchObject(expected);
  });

  it('reads a file whose name holds a NUL (a "\\0" escape) without it', () => {
    const read = readTemplateYaml('template_name: "胸部\\0CT"\nsections: []\n');
    expect(read).toMatchObject({ ok: true, template: { template_name: '胸部CT' } });
  });

  it('fills sections and items by the loading rules and drops unknown keys', () => {
    const loaded = normaliseDoctorTemplate({
      sections: [
        { items: [{ label: '所見' }], color: 'red' },
        {
          title: 'B',
          items: [
            { label: 'サイズ', type: 'number', min: 0, step: '0.5', default: 3, hint: 'x' },
            { label: '有無', type: 'checkbox', options: ['あり', 1, true], default: [NOT_ENTERED, 2] },
            { label: '詳細', type: 'text_area', visible_if: { field: '有無', equals: 1 } },
            { label: '範囲', type: 'select', visible_if: 'broken', min: 'abc' },
          ],
        },
        'not a section',
      ],
    });
    expect(loaded.sections).toEqual([
      { title: '', items: [{ label: '所見', type: 'text_input' }] },
      {
        title: 'B',
        items: [
          { label: 'サイズ', type: 'number', min: 0, step: 0.5, default: 3 },
          { label: '有無', type: 'checkbox', options: ['あり', '1', 'true'], default: [NOT_ENTERED, '2'] },
          { label: '詳細', type: 'text_area', visible_if: { field: '有無', equals: '1' } },
          // A condition that is not a mapping counts as one without keys: it never holds.
          { label: '範囲', type: 'select', visible_if: { field: '', equals: '' } },
        ],
      },
      { title: '', items: [] },
    ]);
  });
});

describe('buildTemplateBody', () => {
  it('writes the keys in normal-form order, whatever order the template holds them in', () => {
    const body = buildTemplateBody(
      {
        sections: [{ items: [{ step: 1, min: 0, default: '1', type: 'number_input', label: 'n' }], title: 'S' }],
        meta: { note: 'メモ', modality: 'CT' },
        version: 'v3',
        template_name: 'T',
      },
      'export',
    );
    expect(JSON.stringify(body)).toBe(
      '{"template_name":"T","version":"v3","meta":{"note":"メモ","modality":"CT"},' +
        '"sections":[{"title":"S","items":[{"label":"n","type":"number_input","default":"1","min":0,"step":1}]}]}',
    );
  });

  it('saves without an empty version and exports it as "v1.0"', () => {
    const t = template({ version: '' });
    expect(buildTemplateBody(t, 'save')).not.toHaveProperty('version');
    expect(buildTemplateBody(t, 'export').version).toBe('v1.0');
    expect(buildTemplateBody(template(), 'save').version).toBe('v2');
  });

  it('writes only the non-empty meta entries, and no meta when all are empty', () => {
    expect(buildTemplateBody(template(), 'save').meta).toEqual({ modality: 'CT' });
    const blank = template({ meta: emptyDoctorTemplate().meta });
    expect(buildTemplateBody(blank, 'save')).not.toHaveProperty('meta');
    expect(buildTemplateBody(blank, 'export')).not.toHaveProperty('meta');
    const extra = template({ meta: { modality: '', site: '本院', tags: [], empty: null } });
    expect(buildTemplateBody(extra, 'export').meta).toEqual({ site: '本院' });
  });

  it.each([
    ['an empty options list is left out', { options: [] }, {}],
    ['a null default is left out', { default: null }, {}],
    ['an empty-text default is written', { default: '' }, { default: '' }],
    ['a default of 0 is written', { default: 0 }, { default: 0 }],
    ['a default of false is written', { default: false }, { default: false }],
    ['a min of 0 is written', { min: 0 }, { min: 0 }],
    ['a step of 0 is written', { step: 0 }, { step: 0 }],
    ['a condition is written', { visible_if: { field: 'a', equals: '' } }, { visible_if: { field: 'a', equals: '' } }],
    [
      'the not-entered default stays after its option was removed',
      { options: ['あり'], default: NOT_ENTERED },
      { options: ['あり'], default: NOT_ENTERED },
    ],
  ])('%s', (_, fields, expected) => {
    const t = template({ sections: [{ title: 'S', items: [{ label: 'q', type: 'radio', ...fields }] }] });
    expect(buildTemplateBody(t, 'save').sections[0]!.items[0]).toEqual({ label: 'q', type: 'radio', ...expected });
  });

  it('writes nothing else of a section or an item', () => {
    const t = template();
    const extra = { ...t.sections[0]!, collapsed: true, items: [{ ...t.sections[0]!.items[0]!, expanded: true }] };
    const body = buildTemplateBody({ ...t, sections: [extra] as DoctorTemplateSchema['sections'] }, 'save');
    expect(Object.keys(body.sections[0]!)).toEqual(['title', 'items']);
    expect(Object.keys(body.sections[0]!.items[0]!)).toEqual(['label', 'type', 'options', 'default']);
  });
});

describe('buildTemplateSaveRequest', () => {
  it('sends the name, the modality, the save body and the owner level', () => {
    expect(buildTemplateSaveRequest(template({ version: '' }), 2)).toEqual({
      name: '膀胱癌 CT',
      modality: 'CT',
      body: {
        template_name: '膀胱癌 CT',
        meta: { modality: 'CT' },
        sections: template().sections,
      },
      owner_level: 2,
    });
  });

  it('sends no modality when the meta has none', () => {
    const request = buildTemplateSaveRequest(template({ meta: { modality: '' } }), 3);
    expect(request).not.toHaveProperty('modality');
    expect(request.owner_level).toBe(3);
  });
});
