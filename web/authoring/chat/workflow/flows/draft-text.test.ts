// @vitest-environment node
import { describe, expect, it } from 'vitest';
import type { Correction } from '../../../service';
import { applyCorrections, copyableSections, schemaDefaults, styledDraft } from './draft-text';

const fix = (id: string, original: string, suggestion: string, applied = true): Correction => ({
  id,
  type: 'warning',
  original,
  suggestion,
  applied,
});

describe('ticked corrections', () => {
  const draft = { raw: '', findings: '右肺に結節影。結節影は前回と同様。', impression: '肺結節。', judgmentBasis: '' };

  it.each([
    ['a slip reported by two categories changes one place once', [fix('a', '結節影', '結節影像'), fix('b', '結節影', '結節影像')], '右肺に結節影像。結節影は前回と同様。'],
    ['an unticked correction changes nothing', [fix('a', '結節影', '陰影', false)], '右肺に結節影。結節影は前回と同様。'],
    ['an original that is not in the draft changes nothing', [fix('a', '腫留', '腫瘤')], '右肺に結節影。結節影は前回と同様。'],
  ])('%s', (_name, corrections, findings) => {
    const next = applyCorrections(draft, corrections);
    expect(next.findings).toBe(findings);
    // The raw text follows the sections, so the report shown and the one finalised agree.
    if (next !== draft) expect(next.raw).toBe(`【所見】\n${findings}\n\n【結論】\n肺結節。`);
  });

  it('looks in the next section when the findings do not hold the original', () => {
    expect(applyCorrections(draft, [fix('a', '肺結節', '右肺結節')]).impression).toBe('右肺結節。');
  });

  it('corrects the raw text of a draft without sections', () => {
    const raw = { raw: '腫留あり', findings: '', impression: '' };
    expect(applyCorrections(raw, [fix('a', '腫留', '腫瘤')])).toEqual({ raw: '腫瘤あり', findings: '', impression: '', judgmentBasis: '' });
  });
});

describe('styled draft', () => {
  const before = { raw: '', findings: 'a', impression: 'b', judgmentBasis: '基準A' };

  it('reads the headed answer as the sections and keeps the judgment basis it lacks', () => {
    expect(styledDraft(before, '【所見】\n所見です。\n\n【結論】\n結論です。')).toMatchObject({
      findings: '所見です。',
      impression: '結論です。',
      judgmentBasis: '基準A',
    });
  });

  it('keeps a heading word inside the doctor\'s edited sentence in its section', () => {
    const edited = '【所見】\n右肺上葉に10mm大の結節。前回の【結論】と同様、増大なし。\n\n【結論】\n著変なし。';
    expect(styledDraft(before, edited)).toMatchObject({
      findings: '右肺上葉に10mm大の結節。前回の【結論】と同様、増大なし。',
      impression: '著変なし。',
    });
  });

  it('keeps an answer without headings whole as the report', () => {
    const d = styledDraft(before, '見出しのない文');
    expect(d).toEqual({ raw: '見出しのない文', findings: '', impression: '', judgmentBasis: '' });
    expect(copyableSections(d)).toEqual([{ label: 'レポート', text: '見出しのない文' }]);
  });
});

describe('finalised sections', () => {
  it('shows a draft with only a judgment basis as its raw text', () => {
    expect(copyableSections({ raw: '【判定根拠】\n基準', findings: '', impression: '', judgmentBasis: '基準' })).toEqual([
      { label: 'レポート', text: '【判定根拠】\n基準' },
    ]);
  });

  it('lists the present sections in order', () => {
    expect(copyableSections({ raw: 'x', findings: 'F', impression: '', judgmentBasis: 'J' }).map((s) => s.label)).toEqual(['所見', '判定根拠']);
  });
});

it('takes schema defaults, the later item of a label winning', () => {
  const schema = {
    sections: [
      { items: [{ label: '部位', default: '肝' }, { label: '所見' }] },
      { items: [{ label: '部位', default: '腎' }, { label: '随伴', default: ['腹水', '胸水'] }, { label: 'サイズ', default: 12 }] },
    ],
  };
  expect(schemaDefaults(schema)).toEqual({ 部位: '腎', 随伴: ['腹水', '胸水'], サイズ: 12 });
});
