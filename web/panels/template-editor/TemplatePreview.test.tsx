import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it } from 'vitest';
import { NOT_ENTERED, emptyDoctorTemplate, type DoctorTemplateItem, type DoctorTemplateSchema } from '../template-schema';
import { numberAnswer, toggleMultiselect } from './preview-rules';
import { TemplatePreview } from './TemplatePreview';

const template = (items: DoctorTemplateItem[], extra: Partial<DoctorTemplateSchema> = {}): DoctorTemplateSchema => ({
  ...emptyDoctorTemplate(),
  template_name: '膀胱癌 CT',
  sections: [{ title: '【局所】', items }],
  ...extra,
});

describe('preview answer rules', () => {
  it.each<[string, string[] | undefined, string, boolean, string[]]>([
    ['the marker, then another option', [NOT_ENTERED], 'あり', true, ['あり']],
    ['another option, then the marker', ['あり'], NOT_ENTERED, true, ['あり', NOT_ENTERED]],
    ['any text holding 未選択 is cleared', ['未選択', 'a'], 'b', true, ['a', 'b']],
    ['unticking removes only that option', ['a', 'b'], 'a', false, ['b']],
    ['the first tick of a fresh item', undefined, 'a', true, ['a']],
  ])('%s', (_name, before, option, checked, after) => {
    expect(toggleMultiselect(before, option, checked)).toEqual(after);
  });

  it.each<[string, number | null]>([
    ['', null],
    ['  ', null],
    ['0', 0],
    ['-2.5', -2.5],
  ])('number field %j', (text, answer) => {
    expect(numberAnswer(text)).toBe(answer);
  });
});

describe('preview', () => {
  it('with an empty name and no sections shows only the hint', () => {
    render(<TemplatePreview template={emptyDoctorTemplate()} />);
    expect(screen.getByText('左のパネルでテンプレートを編集するとここにプレビューが表示されます')).toBeInTheDocument();
  });

  it('shows the name, version and purpose, then the sections and the free-text card', () => {
    render(<TemplatePreview template={template([{ label: '所見', type: 'text_area' }], { template_name: '', meta: { primary_purpose: '局所進展' } })} />);
    expect(screen.getByRole('heading', { name: 'テンプレートプレビュー' })).toBeInTheDocument();
    expect(screen.getByText('v1.0')).toBeInTheDocument();
    expect(screen.getByText('局所進展')).toBeInTheDocument();
    expect(screen.getByRole('textbox', { name: '所見' })).toHaveAttribute('rows', '2');
    expect(screen.getByPlaceholderText('追加の所見やコメントを自由入力...')).toHaveAttribute('rows', '3');
  });

  it('a condition on a radio item shows its item only while the chosen option equals the value', async () => {
    const user = userEvent.setup();
    render(
      <TemplatePreview
        template={template([
          { label: '壁肥厚', type: 'radio', options: ['あり', 'なし'] },
          { label: '範囲', type: 'text_input', visible_if: { field: '壁肥厚', equals: 'あり' } },
          { label: '未設定', type: 'text_input', visible_if: { field: '', equals: '' } },
        ])}
      />,
    );
    expect(screen.queryByText('範囲')).toBeNull();
    await user.click(screen.getByRole('radio', { name: 'あり' }));
    expect(screen.getByRole('textbox', { name: '範囲' })).toBeInTheDocument();
    await user.click(screen.getByRole('radio', { name: 'なし' }));
    expect(screen.queryByText('範囲')).toBeNull();
    // A condition without a field never holds.
    expect(screen.queryByText('未設定')).toBeNull();
  });

  it('conditions on number and multiselect items never hold', async () => {
    const user = userEvent.setup();
    render(
      <TemplatePreview
        template={template([
          { label: '径', type: 'number_input' },
          { label: '部位', type: 'multiselect', options: ['左'] },
          { label: '径による', type: 'text_input', visible_if: { field: '径', equals: '3' } },
          { label: '部位による', type: 'text_input', visible_if: { field: '部位', equals: '左' } },
        ])}
      />,
    );
    await user.type(screen.getByRole('spinbutton', { name: '径' }), '3');
    await user.click(screen.getByRole('checkbox', { name: '左' }));
    expect(screen.queryByText('径による')).toBeNull();
    expect(screen.queryByText('部位による')).toBeNull();
  });

  it('a number field carries the bounds; emptied it holds nothing', async () => {
    const user = userEvent.setup();
    render(<TemplatePreview template={template([{ label: '径', type: 'number', min: 0, step: 0.5 }])} />);
    const field = screen.getByRole('spinbutton', { name: '径' });
    expect(field).toHaveAttribute('min', '0');
    expect(field).toHaveAttribute('step', '0.5');
    await user.type(field, '12');
    expect(field).toHaveValue(12);
    await user.clear(field);
    expect(field).toHaveValue(null);
  });

  it('ticking the marker and then another option leaves only the other ticked', async () => {
    const user = userEvent.setup();
    render(<TemplatePreview template={template([{ label: '転移', type: 'checkbox', options: [NOT_ENTERED, '肝', '肺'] }])} />);
    await user.click(screen.getByRole('checkbox', { name: NOT_ENTERED }));
    await user.click(screen.getByRole('checkbox', { name: '肝' }));
    expect(screen.getByRole('checkbox', { name: NOT_ENTERED })).not.toBeChecked();
    expect(screen.getByRole('checkbox', { name: '肝' })).toBeChecked();
    await user.click(screen.getByRole('checkbox', { name: NOT_ENTERED }));
    expect(screen.getByRole('checkbox', { name: NOT_ENTERED })).toBeChecked();
    expect(screen.getByRole('checkbox', { name: '肝' })).toBeChecked();
  });

  it('a drop-down starts at "選択してください"; an unknown type is shown as unsupported', () => {
    render(
      <TemplatePreview
        template={template([
          { label: '程度', type: 'selectbox', options: ['軽度', '高度'] },
          { label: '日付', type: 'date' },
        ])}
      />,
    );
    expect(screen.getByRole('combobox', { name: '程度' })).toHaveDisplayValue('選択してください');
    expect(screen.getByText('未対応: date')).toBeInTheDocument();
  });

  it('items of the same label share one answer; defaults are not applied', async () => {
    const user = userEvent.setup();
    render(
      <TemplatePreview
        template={template([
          { label: '所見', type: 'text_input', default: '既定' },
          { label: '所見', type: 'text', default: '既定' },
        ])}
      />,
    );
    const [first, second] = screen.getAllByRole('textbox', { name: '所見' });
    expect(first).toHaveValue('');
    await user.type(first!, 'あ');
    expect(second).toHaveValue('あ');
  });

  it('answers survive an edit of the template', async () => {
    const user = userEvent.setup();
    const items: DoctorTemplateItem[] = [{ label: '所見', type: 'text_input' }];
    const { rerender } = render(<TemplatePreview template={template(items)} />);
    await user.type(screen.getByRole('textbox', { name: '所見' }), '結節');
    rerender(<TemplatePreview template={template(items, { template_name: '改名' })} />);
    expect(screen.getByRole('textbox', { name: '所見' })).toHaveValue('結節');
  });
});
