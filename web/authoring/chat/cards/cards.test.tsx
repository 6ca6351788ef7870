import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { defaultSettings, useSettingsStore, type PastReport, type Patient } from '../../../platform';
import type { DoctorTemplateSchema } from '../../../panels/template-schema';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { BoilerplateSaveCard } from './BoilerplateSaveCard';
import { OcrCategorySelect } from './OcrCategorySelect';
import { PatientCard, type PatientCardProps } from './PatientCard';
import { CriteriaSelectCard, TemplateSelectCard } from './SelectCards';
import { StructuredFindingsForm } from './StructuredFindingsForm';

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

describe('structured form', () => {
  const schema: DoctorTemplateSchema = {
    template_name: '',
    version: 'v1.0',
    meta: {},
    sections: [
      {
        title: '脳実質',
        items: [
          { label: '出血', type: 'radio', options: ['なし', 'あり'] },
          { label: '所見', type: 'checkbox', options: ['未記入', '浮腫', '梗塞'] },
          { label: '正中偏位(mm)', type: 'number' },
          { label: '部位', type: 'selectbox', options: ['前頭葉', '側頭葉'] },
          { label: 'コメント', type: 'textarea' },
          { label: '画像', type: 'image_upload' },
        ],
      },
    ],
  };

  it('fills every field type, reports changes, and submits values in the order first set', () => {
    const onSubmit = vi.fn();
    const onChange = vi.fn();
    render(<StructuredFindingsForm schema={schema} confirmed={false} onSubmit={onSubmit} onChange={onChange} initialValues={{ '正中偏位(mm)': 0 }} />);
    expect(screen.getByText('構造化入力フォーム')).toBeInTheDocument();
    expect(screen.getByText('未対応のフィールドタイプ: image_upload')).toBeInTheDocument();
    expect(screen.getByLabelText('正中偏位(mm)')).toHaveValue(0);
    const submit = screen.getByRole('button', { name: '🚀 レポートを生成' });
    // A stored 0 counts as a value.
    expect(submit).toBeEnabled();
    fireEvent.click(screen.getByRole('radio', { name: 'あり' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '未記入' }));
    fireEvent.click(screen.getByRole('checkbox', { name: '浮腫' }));
    fireEvent.change(screen.getByLabelText('部位'), { target: { value: '側頭葉' } });
    fireEvent.change(screen.getByLabelText('自由入力'), { target: { value: '追記' } });
    expect(onChange).toHaveBeenLastCalledWith({ '正中偏位(mm)': 0, 出血: 'あり', 所見: ['浮腫'], 部位: '側頭葉' }, '追記');
    fireEvent.click(submit);
    expect(onSubmit).toHaveBeenCalledWith({ '正中偏位(mm)': 0, 出血: 'あり', 所見: ['浮腫'], 部位: '側頭葉' }, '追記');
  });

  it('needs a value or free text before it can submit; an emptied number box is empty', () => {
    render(<StructuredFindingsForm schema={schema} confirmed={false} />);
    const submit = screen.getByRole('button', { name: '🚀 レポートを生成' });
    expect(screen.getByLabelText('正中偏位(mm)')).toHaveValue(null);
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByLabelText('自由入力'), { target: { value: '   ' } });
    expect(submit).toBeDisabled();
    fireEvent.change(screen.getByLabelText('正中偏位(mm)'), { target: { value: '3' } });
    expect(submit).toBeEnabled();
    fireEvent.change(screen.getByLabelText('正中偏位(mm)'), { target: { value: '' } });
    expect(submit).toBeDisabled();
  });

  it('once confirmed lists the filled values and the free text', () => {
    render(
      <StructuredFindingsForm
        schema={schema}
        confirmed
        initialValues={{ 出血: 'あり', 所見: ['浮腫', '梗塞'], 部位: '', 空: [] }}
        initialFreeText="追記"
      />,
    );
    expect(screen.getByText('構造化入力（確定済み）')).toBeInTheDocument();
    expect(document.querySelector('.vq-structured__summary')!.textContent).toBe('出血: あり\n所見: 浮腫, 梗塞\n\n自由入力:\n追記');
  });
});

describe('boilerplate-save card', () => {
  const folderCall = (url: string, method: string) => method === 'POST' && url.endsWith('/api/boilerplate/folders');
  const templateCall = (url: string, method: string) => method === 'POST' && url.endsWith('/api/boilerplate/templates');

  function mount(props: Partial<Parameters<typeof BoilerplateSaveCard>[0]> = {}) {
    setupDesktop(['main']);
    useSettingsStore.setState({ settings: { ...defaultSettings(), apiBaseUrl: API }, loaded: true });
    const onSaved = vi.fn();
    const view = render(<BoilerplateSaveCard reportText={'【所見】\n異常なし'} folders={[]} saved={false} onSaved={onSaved} {...props} />);
    return { onSaved, ...view };
  }
  const title = () => screen.getByPlaceholderText('例：頭部CT 正常所見');

  it('asks for a title; Enter saves into the chosen folder', async () => {
    const f = fakeFetch(json(200, { id: 'tp1', title: 'x', body: 'y', modality: null, folder_id: 'f2' }));
    const { onSaved } = mount({ folders: [{ id: 'f1', name: '頭部' }, { id: 'f2', name: '胸部' }] });
    expect(screen.getByRole('button', { name: '保存する' })).toBeDisabled();
    fireEvent.keyDown(title(), { key: 'Enter' });
    expect(screen.getByText('タイトルを入力してください')).toBeInTheDocument();
    fireEvent.change(title(), { target: { value: ' 胸部CT 正常 ' } });
    expect(screen.queryByText('タイトルを入力してください')).toBeNull();
    fireEvent.change(screen.getByLabelText('保存先フォルダ'), { target: { value: 'f2' } });
    fireEvent.keyDown(title(), { key: 'Enter', isComposing: true });
    expect(f.calls).toHaveLength(0);
    fireEvent.keyDown(title(), { key: 'Enter' });
    await waitFor(() => expect(onSaved).toHaveBeenCalled());
    expect(f.calls.map((c) => [c.method, c.url, JSON.parse(String(c.body))])).toEqual([
      ['POST', `${API}/api/boilerplate/templates`, { folder_id: 'f2', title: '胸部CT 正常', body: '【所見】\n異常なし', modality: null, tags: [] }],
    ]);
  });

  it('without folders makes "一般" first, and a retry after a failed save uses it again', async () => {
    let templateTries = 0;
    const f = fakeFetch((call) => {
      if (folderCall(call.url, call.method)) return json(200, { id: 'g1', name: '一般', parent_id: null, sort_order: 0 });
      if (templateCall(call.url, call.method)) {
        templateTries += 1;
        return templateTries === 1 ? json(500, { detail: '一時的なエラー' }) : json(200, { id: 'tp1' });
      }
      return json(404, {});
    });
    const { onSaved } = mount();
    expect(screen.getByRole('option', { name: '一般（自動作成）' })).toBeInTheDocument();
    fireEvent.change(title(), { target: { value: '定型' } });
    fireEvent.click(screen.getByRole('button', { name: '保存する' }));
    expect(await screen.findByText(/保存に失敗しました: サーバーで問題が発生しました。/)).toBeInTheDocument();
    expect(onSaved).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: '保存する' }));
    await waitFor(() => expect(onSaved).toHaveBeenCalledTimes(1));
    expect(f.calls.filter((c) => folderCall(c.url, c.method))).toHaveLength(1);
    expect(f.calls.filter((c) => templateCall(c.url, c.method)).map((c) => JSON.parse(String(c.body)).folder_id)).toEqual(['g1', 'g1']);
  });

  it('shows "保存中..." while saving, with the inputs locked, and saves once', async () => {
    let answer: (r: Response) => void = () => {};
    const f = fakeFetch(() => new Promise<Response>((resolve) => (answer = resolve)));
    mount({ folders: [{ id: 'f1', name: '頭部' }] });
    fireEvent.change(title(), { target: { value: '定型' } });
    // Two Enters before the card has drawn its saving state file one template.
    act(() => {
      fireEvent.keyDown(title(), { key: 'Enter' });
      fireEvent.keyDown(title(), { key: 'Enter' });
    });
    expect(await screen.findByRole('button', { name: '保存中...' })).toBeDisabled();
    await waitFor(() => expect(f.calls).toHaveLength(1));
    expect(title()).toBeDisabled();
    await act(async () => answer(json(200, { id: 'tp' })));
    await waitFor(() => expect(screen.getByRole('button', { name: '保存する' })).toBeInTheDocument());
  });

  it('a folder-load failure offers a retry; a new folder list keeps a choice still listed', () => {
    const onRetryFolders = vi.fn();
    const { rerender } = mount({ foldersFailed: true, onRetryFolders });
    expect(screen.getByText(/フォルダーの取得に失敗しました/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: '再取得' }));
    expect(onRetryFolders).toHaveBeenCalled();
    const two = [{ id: 'a', name: 'A' }, { id: 'b', name: 'B' }];
    rerender(<BoilerplateSaveCard reportText="" folders={two} saved={false} />);
    fireEvent.change(screen.getByLabelText('保存先フォルダ'), { target: { value: 'b' } });
    rerender(<BoilerplateSaveCard reportText="" folders={[{ id: 'c', name: 'C' }, ...two]} saved={false} />);
    expect(screen.getByLabelText('保存先フォルダ')).toHaveValue('b');
    rerender(<BoilerplateSaveCard reportText="" folders={[{ id: 'c', name: 'C' }]} saved={false} />);
    expect(screen.getByLabelText('保存先フォルダ')).toHaveValue('c');
    rerender(<BoilerplateSaveCard reportText="" folders={[]} saved />);
    expect(screen.getByRole('status')).toHaveTextContent('定型文として保存しました');
  });

  it('the preview shows the report text', () => {
    mount();
    fireEvent.click(screen.getByRole('button', { name: /レポート内容プレビュー/ }));
    expect(document.querySelector('pre')!.textContent).toBe('【所見】\n異常なし');
  });
});
