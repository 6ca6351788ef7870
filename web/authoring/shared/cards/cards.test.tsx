import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { defaultSettings, useSettingsStore } from '../../../platform';
import type { DoctorTemplateSchema } from '../../../panels/template-schema';
import { API, fakeFetch, json, setupDesktop } from '../../../test/helpers';
import { BoilerplateSaveCard } from './BoilerplateSaveCard';
import { StructuredFindingsForm } from './StructuredFindingsForm';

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
