import { describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { loadCheckupCsv } from '.';
import { csvData, csvTable, withLabs } from './fixtures';

const EXPORT = withLabs(
  csvTable(`受診者コード,受診日付,性別名称,総合判定
12,2024/1/5,男,B
12,2025/1/5,男,C12
7,2025/2/1,女,A`),
  [{ hgb: '15.1' }, { hgb: '14.0' }],
);

describe('loading the export', () => {
  it('reads the file through the shell and builds the dataset', async () => {
    const desktop = setupDesktop(['aggregation-view']);
    desktop.handle('read_checkup_csv', () =>
      csvData(EXPORT, { path: '/exports/2025.csv', encoding: 'shift_jis', mtime_ms: 1735689600000 }),
    );
    const loaded = await loadCheckupCsv('/exports');
    expect(desktop.calls.filter((c) => c.cmd === 'read_checkup_csv').map((c) => c.args)).toEqual([{ path: '/exports' }]);
    expect(loaded).toMatchObject({ source: '/exports/2025.csv', encoding: 'shift_jis', mtimeMs: 1735689600000, memberCount: 2 });
    expect([...loaded.dataset.members.keys()]).toEqual(['7', '12']);
    expect(loaded.dataset.members.get('12')!.years.map((v) => v.labs.hgb)).toEqual([15.1, 14]);
    expect(loaded.labMismatches).toEqual([]);
    expect(loaded.labWarning).toBe('');
  });

  it('warns once about laboratory columns whose header does not match', async () => {
    const shifted = withLabs(EXPORT, [], (key, name) => (key === 'wbc' || key === 'psa' ? '備考' : name));
    setupDesktop(['aggregation-view']).handle('read_checkup_csv', () => csvData(shifted));
    const loaded = await loadCheckupCsv('/exports/a.csv');
    expect(loaded.labMismatches.map((m) => m.key)).toEqual(['wbc', 'psa']);
    expect(loaded.labWarning).toBe(
      '検査値の列見出しが想定と異なるため、次の項目は読み込んでいません：白血球数（72列目）、PSA（178列目）',
    );
  });

  it('raises the shell’s refusal as an error carrying its text', async () => {
    setupDesktop(['aggregation-view']).handle('read_checkup_csv', () => {
      throw 'CSVのパスが存在しません: C:\\nowhere';
    });
    await expect(loadCheckupCsv('C:\\nowhere')).rejects.toThrow(new Error('CSVのパスが存在しません: C:\\nowhere'));
  });
});
