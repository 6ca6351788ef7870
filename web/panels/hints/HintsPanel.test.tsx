// The hints panel as the doctor sees it: the structured analysis (from the record or from JSON
// inside the full text), the text fallback, and the empty panel.
import { render, screen, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import { encodeInitData } from '../../platform';
import { setupDesktop } from '../../test/helpers';
import { HintsPanel } from './HintsPanel';

const ANALYSIS = {
  summaryTimelines: [
    {
      regionLabel: '胸部',
      dotColor: '#3B6D11',
      items: [
        { date: '2024-01-10', modality: 'CT', finding: '右上葉に結節 8mm', chips: [{ label: '増大', trend: 'up' }] },
        { date: '', modality: 'CT', finding: '結節 10mm', isCurrent: true },
      ],
    },
  ],
  readingPoints: [
    { regionLabel: '胸部リンパ節', priority: 'warn', points: [{ priority: 'watch', text: '縦隔リンパ節の腫大を確認' }] },
    { regionLabel: '肝臓', priority: 'stable' },
  ],
};

function openPanel(record: Record<string, unknown> | undefined) {
  const desktop = setupDesktop(['hints-panel', 'main']);
  desktop.handle('close_side_panel', () => {
    throw new Error('gone');
  });
  window.location.hash = record === undefined ? '#hints-panel' : `#hints-panel?d=${encodeInitData(record)}`;
  const log = vi.spyOn(console, 'info').mockImplementation(() => {});
  render(<HintsPanel />);
  return { desktop, log, user: userEvent.setup() };
}

describe('structured analysis', () => {
  it('shows the time line and the reading points in two tabs, collapsing by position', async () => {
    const { user } = openPanel({ structuredData: ANALYSIS, patientName: '山田 花子', pastReportCount: 3 });
    expect(await screen.findByText('山田 花子')).toBeInTheDocument();
    expect(screen.getByText('（過去3件）')).toBeInTheDocument();
    expect(screen.getByRole('tab', { name: '過去レポート要約' })).toHaveAttribute('aria-selected', 'true');
    expect(screen.getByText('2024-01-10-CT')).toBeInTheDocument();
    expect(screen.getByText('日付不明-CT')).toBeInTheDocument();
    expect(screen.getByText('今回確認対象')).toBeInTheDocument();
    expect(screen.getByText('増大')).toHaveClass('vq-hints__chip--up');

    await user.click(screen.getByRole('button', { name: /胸部/ }));
    expect(screen.queryByText('右上葉に結節 8mm')).toBeNull();
    expect(screen.getByText('2件')).toBeInTheDocument();

    await user.click(screen.getByRole('tab', { name: '今回の読影ポイント' }));
    const card = screen.getByRole('button', { name: /胸部リンパ節/ });
    // "リンパ節" comes before "胸部" in the colour table.
    expect(card.querySelector('.vq-hints__dot')).toHaveStyle({ background: '#185FA5' });
    expect(within(card).getByText('要注意')).toBeInTheDocument();
    expect(screen.getByText('縦隔リンパ節の腫大を確認')).toBeInTheDocument();
    expect(within(screen.getByRole('button', { name: /肝臓/ })).getByText('安定')).toBeInTheDocument();

    // Back on the summary tab, everything is expanded again.
    await user.click(screen.getByRole('tab', { name: '過去レポート要約' }));
    expect(screen.getByText('右上葉に結節 8mm')).toBeInTheDocument();
  });

  it('opens on the summary tab with the no-time-line text when only reading points exist', async () => {
    openPanel({ structuredData: { readingPoints: ANALYSIS.readingPoints }, pastReportCount: 0 });
    expect(await screen.findByText('タイムラインデータがありません')).toBeInTheDocument();
    expect(screen.queryByText(/過去0件/)).toBeNull();
  });

  it.each([
    ['fenced with json', '```json\n' + JSON.stringify(ANALYSIS) + '\n```'],
    ['fenced without a language', '```\n' + JSON.stringify(ANALYSIS) + '```'],
    ['bare', JSON.stringify(ANALYSIS)],
  ])('reads a full text that is a JSON object %s as tabs', async (_name, fullText) => {
    openPanel({ fullText, summary: '要約テキスト' });
    expect(await screen.findByRole('tab', { name: '今回の読影ポイント' })).toBeInTheDocument();
    expect(screen.queryByText('要約テキスト')).toBeNull();
  });

  it('logs what it drew without any of the patient text', async () => {
    const { log } = openPanel({ fullText: '```json\n' + JSON.stringify(ANALYSIS) + '\n```', patientName: '山田 花子' });
    await screen.findByRole('tab', { name: '過去レポート要約' });
    // The line is written by an effect, which may run a moment after the tabs are in the page.
    const line = await vi.waitFor(() => {
      const found = log.mock.calls.find((c) => c[0] === '[HintsPanel] data:');
      if (!found) throw new Error('not logged yet');
      return found;
    });
    expect(JSON.parse(String(line[1]))).toMatchObject({ hasInitStructured: false, hasResolved: true, resolvedKeys: ['summaryTimelines', 'readingPoints'] });
    const logged = log.mock.calls.flat().join(' ');
    expect(logged).not.toMatch(/結節|山田|胸部/);
  });
});

describe('text fallback', () => {
  it.each([
    ['a JSON object without either list', '```json\n{"summary": "所見なし"}\n```'],
    ['JSON that does not parse', '{"summaryTimelines": [ ...'],
  ])('shows %s as text', async (_name, fullText) => {
    openPanel({ fullText });
    expect(await screen.findByText(fullText.split('\n')[0]!.trim())).toBeInTheDocument();
    expect(screen.queryByRole('tab')).toBeNull();
  });

  it('draws summary and reading points in the simple text format, markup as text', async () => {
    openPanel({
      summary: '## 経過\n- 結節 8mm\n* 結節 10mm\n\n- 新たな項目\n<img src=x onerror=alert(1)>',
      readingPoints: '縦隔を確認',
      fullText: '使われない全文',
    });
    const summary = await screen.findByRole('region', { name: '過去レポート要約' });
    expect(within(summary).getByRole('heading', { name: '経過' })).toBeInTheDocument();
    const lists = within(summary).getAllByRole('list');
    expect(lists.map((l) => within(l).getAllByRole('listitem').length)).toEqual([2, 1]);
    expect(within(summary).getByText('<img src=x onerror=alert(1)>')).toBeInTheDocument();
    expect(document.querySelector('img')).toBeNull();
    expect(within(screen.getByRole('region', { name: '今回の読影ポイント' })).getByText('縦隔を確認')).toBeInTheDocument();
    expect(screen.queryByText('使われない全文')).toBeNull();
  });

  it('shows the full text alone when summary and reading points are empty (old records: "hints")', async () => {
    openPanel({ hints: '# 全体\n全文の分析' });
    expect(await screen.findByRole('heading', { name: '全体' })).toBeInTheDocument();
    expect(screen.getByText('全文の分析')).toBeInTheDocument();
  });

  it.each([['no record', undefined], ['an empty record', {}]])('with %s shows the no-analysis text; close ignores failures', async (_n, record) => {
    const { desktop, user } = openPanel(record);
    expect(await screen.findByText(/過去レポート分析がありません。/)).toHaveTextContent(
      '過去レポート分析がありません。患者情報画面で「過去レポートから生成」を実行してください。',
    );
    await user.click(screen.getByRole('button', { name: '閉じる' }));
    expect(desktop.callsTo('close_side_panel').map((c) => c.args)).toEqual([{ label: 'hints-panel' }]);
  });
});
