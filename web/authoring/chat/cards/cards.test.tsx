import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { defaultSettings, useSettingsStore, type PastReport, type Patient } from '../../../platform';
import { API, setupDesktop } from '../../../test/helpers';
import { OcrCategorySelect } from './OcrCategorySelect';
import { PatientCard, type PatientCardProps } from './PatientCard';
import { CriteriaSelectCard, TemplateSelectCard } from './SelectCards';

describe('OCR category choice', () => {
  function mount(props: Partial<Parameters<typeof OcrCategorySelect>[0]> = {}) {
    const onSelect = vi.fn();
    const onCancel = vi.fn();
    const view = render(
      <>
        <textarea aria-label="チャット入力" />
        <OcrCategorySelect onSelect={onSelect} onCancel={onCancel} {...props} />
      </>,
    );
    return { onSelect, onCancel, ...view };
  }

  it.each([
    ['1', 'auto'],
    ['2', 'patient_info'],
    ['3', 'exam_purpose'],
    ['4', 'past_report'],
    ['Enter', 'auto'],
  ])('the key %s anywhere in the window chooses %s', (key, category) => {
    const { onSelect } = mount();
    fireEvent.keyDown(document.body, { key });
    expect(onSelect.mock.calls).toEqual([[category]]);
  });

  it('the key 3 typed into the chat input stays text; pressed elsewhere it chooses the purpose', async () => {
    const user = userEvent.setup();
    const { onSelect } = mount();
    await user.type(screen.getByLabelText('チャット入力'), '3');
    expect(screen.getByLabelText('チャット入力')).toHaveValue('3');
    expect(onSelect).not.toHaveBeenCalled();
    (document.activeElement as HTMLElement).blur();
    await user.keyboard('3');
    expect(onSelect.mock.calls).toEqual([['exam_purpose']]);
  });

  it('Escape cancels; keys typed into a text box, during composition or with Ctrl are not answers', () => {
    const { onSelect, onCancel } = mount();
    fireEvent.keyDown(screen.getByLabelText('チャット入力'), { key: '3' });
    fireEvent.keyDown(document.body, { key: 'Enter', isComposing: true });
    fireEvent.keyDown(document.body, { key: 'Enter', keyCode: 229 });
    fireEvent.keyDown(document.body, { key: '2', ctrlKey: true });
    fireEvent.keyDown(document.body, { key: '5' });
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.keyDown(document.body, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledTimes(1);
  });

  it('once decided it stops listening and dims the others; undecided again, it listens again', () => {
    const onSelect = vi.fn();
    const { rerender } = render(<OcrCategorySelect selected="exam_purpose" onSelect={onSelect} />);
    fireEvent.keyDown(document.body, { key: '1' });
    expect(onSelect).not.toHaveBeenCalled();
    expect(screen.getByRole('button', { name: /検査目的/ })).toHaveClass('vq-ocr__button--chosen');
    expect(screen.getByRole('button', { name: /患者情報/ })).toBeDisabled();
    expect(screen.queryByText('数字キー 1〜4 / Enter / Esc でも操作できます')).toBeNull();
    rerender(<OcrCategorySelect onSelect={onSelect} />);
    fireEvent.click(screen.getByRole('button', { name: /自動識別/ }));
    fireEvent.keyDown(document.body, { key: '4' });
    expect(onSelect.mock.calls).toEqual([['auto'], ['past_report']]);
    rerender(<OcrCategorySelect cancelled onSelect={onSelect} />);
    expect(document.body.textContent).toBe('キャンセルしました');
  });
});

const report = (fields: Partial<PastReport> = {}): PastReport => ({ reportDate: '2024/05/01', findings: '所見', impression: '', source: 'ocr', ...fields });

function patientCard(props: Partial<PatientCardProps> = {}) {
  const onConfirm = vi.fn();
  const view = render(<PatientCard patient={{ id: '001', name: '山田太郎' }} pastReports={[]} confirmed={false} onConfirm={onConfirm} {...props} />);
  return { onConfirm, ...view };
}

describe('patient card', () => {
  it('shows a spinner while reading, then the fields with "—" for empty ones', () => {
    const { rerender } = patientCard({ processing: true });
    expect(screen.getByRole('status')).toHaveTextContent('OCR解析中...');
    rerender(<PatientCard patient={{ id: '001', name: '山田太郎' }} pastReports={[]} confirmed={false} />);
    expect(screen.getByText('生年月日').nextSibling).toHaveTextContent('—');
    expect(screen.queryByText('検査目的')).toBeNull();
    rerender(<PatientCard patient={{ id: '001', name: '山田太郎' }} pastReports={[]} confirmed />);
    expect(screen.queryByText('生年月日')).toBeNull();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('edits the fields and confirms the edited copies', () => {
    const onScreenshot = vi.fn();
    const { onConfirm } = patientCard({ onScreenshot, pastReports: [report()] });
    fireEvent.click(screen.getByRole('button', { name: '📷 スクショ追加' }));
    expect(onScreenshot).toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '✏️ 修正' }));
    fireEvent.change(screen.getByLabelText('性別'), { target: { value: 'M' } });
    fireEvent.change(screen.getByLabelText('検査目的'), { target: { value: '腹痛' } });
    fireEvent.click(screen.getByRole('button', { name: '✅ 確定' }));
    expect(onConfirm).toHaveBeenCalledWith({ id: '001', name: '山田太郎', gender: 'M', clinicalInfo: '腹痛' }, [report()]);
  });

  it('normalises a typed date when the box is left, and marks it manual', () => {
    const { onConfirm } = patientCard({ pastReports: [report({ reportDate: '', dateSource: 'ocr' })] });
    const box = screen.getAllByLabelText('検査日')[0]!;
    expect(box).toHaveClass('vq-input--warn');
    expect(screen.getByText('⚠ 日付を入力してください')).toBeInTheDocument();
    fireEvent.change(box, { target: { value: '2025-1-5' } });
    fireEvent.blur(box);
    expect(box).toHaveValue('2025/01/05');
    expect(screen.queryByText('⚠ 日付を入力してください')).toBeNull();
    fireEvent.change(box, { target: { value: '' } });
    fireEvent.blur(box);
    expect(box).toHaveValue('');
    fireEvent.change(box, { target: { value: '20251118' } });
    fireEvent.blur(box);
    fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
    expect(onConfirm.mock.calls[0]![1]).toEqual([report({ reportDate: '2025/11/18', dateSource: 'manual' })]);
  });

  it('the calendar sets the picked date; a report can be removed', () => {
    const { onConfirm } = patientCard({ pastReports: [report({ findings: '一' }), report({ findings: '二', reportDate: '' })] });
    const picker = document.querySelector<HTMLInputElement>('input[type="date"]')!;
    picker.showPicker = vi.fn();
    fireEvent.click(screen.getAllByTitle('カレンダーで入力')[1]!);
    expect(picker.showPicker).toHaveBeenCalled();
    fireEvent.change(picker, { target: { value: '2025-11-18' } });
    expect(screen.getAllByLabelText('検査日')[1]).toHaveValue('2025/11/18');
    fireEvent.click(screen.getAllByRole('button', { name: '削除' })[0]!);
    fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
    expect(onConfirm.mock.calls[0]![1]).toEqual([report({ findings: '二', reportDate: '2025/11/18', dateSource: 'manual' })]);
  });

  it('cuts long reports with a toggle, and shows "内容なし" for an empty one', () => {
    patientCard({ pastReports: [report({ findings: 'あ'.repeat(81) }), report({ findings: '', impression: '' })] });
    expect(screen.getByText('内容なし')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'すべて表示 ▼' }));
    expect(screen.getByRole('button', { name: '折りたたむ ▲' })).toBeInTheDocument();
    expect(screen.getAllByRole('button', { name: /すべて表示|折りたたむ/ })).toHaveLength(1);
  });

  describe('moving blocks of an auto-categorised capture', () => {
    const pickFor = (chipIndex: number, label: string) => {
      fireEvent.click(screen.getAllByRole('button', { name: /▼$/ })[chipIndex]!);
      fireEvent.click(screen.getByRole('menuitem', { name: label }));
    };

    it('the purpose moved to the past reports becomes an undated report to be dated', () => {
      const { onConfirm } = patientCard({ ocrCategory: 'auto', patient: { id: '1', clinicalInfo: '前回CT 結節5mm' } });
      pickFor(1, '過去レポート');
      expect(screen.getByText('過去レポート (1件)')).toBeInTheDocument();
      expect(screen.getByText('⚠ 日付を入力してください')).toBeInTheDocument();
      expect(screen.queryByText('前回CT 結節5mm', { selector: '.vq-patient__purpose' })).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
      expect(onConfirm.mock.calls[0]).toEqual([
        { id: '1', clinicalInfo: '' },
        [{ reportDate: '', dateSource: 'manual', findings: '前回CT 結節5mm', impression: '', source: 'ocr' }],
      ]);
    });

    it('keeps the examination purpose when the patient details are moved into it', () => {
      const { onConfirm } = patientCard({ ocrCategory: 'auto', patient: { id: '77', name: '佐藤', gender: 'F', clinicalInfo: '頭痛精査' } });
      pickFor(0, '検査目的');
      fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
      expect(onConfirm.mock.calls[0]![0]).toMatchObject({ id: '', name: '', gender: '', clinicalInfo: '頭痛精査\n佐藤 / 77 / F' });
    });

    it('keeps the examination purpose when it cannot become the name', () => {
      const { onConfirm } = patientCard({ ocrCategory: 'auto', patient: { name: '佐藤', clinicalInfo: '頭痛精査' } });
      pickFor(1, '患者情報');
      fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
      expect(onConfirm.mock.calls[0]![0]).toEqual({ name: '佐藤', clinicalInfo: '頭痛精査' });
    });

    it('a past report moved to the purpose is appended to it; other picks change only the chip', () => {
      const { onConfirm } = patientCard({ ocrCategory: 'auto', patient: { clinicalInfo: '腹痛' }, pastReports: [report({ findings: '肝嚢胞', impression: '著変なし' })] });
      pickFor(0, '患者情報');
      expect(screen.getAllByRole('button', { name: /▼$/ }).map((b) => b.textContent)).toEqual(['患者情報 ▼', '検査目的 ▼', '過去レポート ▼']);
      pickFor(2, '検査目的');
      expect(screen.queryByText(/過去レポート \(/)).toBeNull();
      fireEvent.click(screen.getByRole('button', { name: '✅ 確認OK' }));
      expect(onConfirm.mock.calls[0]).toEqual([{ clinicalInfo: '腹痛\n肝嚢胞\n著変なし' }, []]);
    });

    it('has no chips once confirmed, or for a capture of a named category', () => {
      const { rerender } = patientCard({ ocrCategory: 'patient_info', patient: { clinicalInfo: 'x' } });
      expect(screen.queryByRole('button', { name: /▼$/ })).toBeNull();
      rerender(<PatientCard patient={{ clinicalInfo: 'x' }} pastReports={[]} confirmed ocrCategory="auto" />);
      expect(screen.queryByRole('button', { name: /▼$/ })).toBeNull();
    });
  });

  it('follows new inputs: the patient only while not editing, the reports always', () => {
    const first: Patient = { id: '1' };
    const { rerender, onConfirm } = patientCard({ patient: first });
    fireEvent.click(screen.getByRole('button', { name: '✏️ 修正' }));
    fireEvent.change(screen.getByLabelText('氏名'), { target: { value: '手入力' } });
    const props = { confirmed: false, onConfirm };
    rerender(<PatientCard {...props} patient={{ id: '1', name: 'OCR' }} pastReports={[report({ findings: '追加' })]} />);
    expect(screen.getByLabelText('氏名')).toHaveValue('手入力');
    expect(screen.getByText('所見: 追加')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '✅ 確定' }));
    expect(onConfirm.mock.calls[0]![0]).toEqual({ id: '1', name: '手入力' });
  });
});

describe('criteria card', () => {
  const items = [
    { id: 'c1', title: '人間ドック学会基準', ownerLevel: '2' },
    { id: 'c2', title: '自分用', ownerLevel: '3' },
  ];

  it('chooses from several and confirms the chosen id', () => {
    const onConfirm = vi.fn();
    render(<CriteriaSelectCard items={items} confirmed={false} onConfirm={onConfirm} />);
    expect(screen.getByRole('button', { name: '確定' })).toBeDisabled();
    expect(screen.getByRole('option', { name: '自分用 (個人)' })).toBeInTheDocument();
    fireEvent.change(screen.getByLabelText('健診判定基準'), { target: { value: 'c2' } });
    fireEvent.click(screen.getByRole('button', { name: '確定' }));
    expect(onConfirm).toHaveBeenCalledWith('c2');
  });

  it('offers the only one directly, and shows a confirmed one; a missing one reads as a facility\'s', () => {
    const onConfirm = vi.fn();
    const { rerender } = render(<CriteriaSelectCard items={[items[1]!]} confirmed={false} onConfirm={onConfirm} />);
    fireEvent.click(screen.getByRole('button', { name: 'この判定基準で続行' }));
    expect(onConfirm).toHaveBeenCalledWith('c2');
    rerender(<CriteriaSelectCard items={items} selectedId="c2" confirmed />);
    expect(screen.getByText('✓ 自分用 (個人)')).toBeInTheDocument();
    rerender(<CriteriaSelectCard items={items} selectedId="gone" confirmed />);
    expect(screen.getByText('✓ — (施設)')).toBeInTheDocument();
  });

  it('"Webで開く" opens the knowledge page of the configured service', async () => {
    const desktop = setupDesktop(['main']);
    desktop.handle('open_url', () => {
      throw '開けませんでした';
    });
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: `${API}/` }, loaded: true });
    render(<CriteriaSelectCard items={[]} confirmed={false} />);
    expect(screen.getByText(/利用可能な判定基準がありません。/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Webで開く' }));
    await waitFor(() => expect(desktop.callsTo('open_url').map((c) => c.args)).toEqual([{ url: `${API}/doctor/knowledge` }]));
  });
});

describe('examination template card', () => {
  const templates = [
    { id: 't1', display_name: '頭部CT', modality: 'CT', owner_level: 2 },
    { id: 't2', display_name: '汎用', owner_level: 3 },
  ];

  it('chooses, confirms, and is locked once confirmed', () => {
    const onConfirm = vi.fn();
    const { rerender } = render(<TemplateSelectCard templates={templates} confirmed={false} onConfirm={onConfirm} />);
    expect(screen.getByRole('option', { name: '頭部CT (CT)' })).toBeInTheDocument();
    expect(screen.getByRole('button', { name: 'このテンプレートで続行' })).toBeDisabled();
    fireEvent.change(screen.getByLabelText('検査テンプレート'), { target: { value: 't1' } });
    fireEvent.click(screen.getByRole('button', { name: 'このテンプレートで続行' }));
    expect(onConfirm).toHaveBeenCalledWith('t1');
    rerender(<TemplateSelectCard templates={templates} selectedId="t1" confirmed />);
    expect(screen.getByLabelText('検査テンプレート')).toBeDisabled();
    expect(screen.getByText('✔ テンプレート選択済み — 構造化入力フォームが表示されます')).toBeInTheDocument();
    expect(screen.queryByRole('button')).toBeNull();
  });

  it('takes the only template without a choice', () => {
    const onConfirm = vi.fn();
    render(<TemplateSelectCard templates={[templates[0]!]} confirmed={false} onConfirm={onConfirm} />);
    expect(screen.getByText('✔ 頭部CT (CT)')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'このテンプレートで続行' }));
    expect(onConfirm).toHaveBeenCalledWith('t1');
  });
});
