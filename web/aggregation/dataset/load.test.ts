// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { CHANGED_WHILE_READ, loadCheckupCsv } from '.';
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
    desktop.handle('read_checkup_csv', (args) =>
      csvData(EXPORT, { path: '/exports/2025.csv', encoding: 'shift_jis', mtime_ms: 1735689600000 }, args),
    );
    const loaded = await loadCheckupCsv('/exports');
    // The header row of the folder's export first, then that very file's records with only the
    // columns the dataset reads.
    const calls = desktop.calls.filter((c) => c.cmd === 'read_checkup_csv').map((c) => c.args);
    expect(calls[0]).toEqual({ path: '/exports', headersOnly: true });
    expect(calls[1]).toMatchObject({ path: '/exports/2025.csv' });
    const columns = calls[1]!.columns as number[];
    expect(columns).toEqual([...columns].sort((a, b) => a - b));
    expect(columns).toEqual(expect.arrayContaining([0, 1, 2, 3]));
    expect(columns.length).toBeLessThan(EXPORT.headers.length);
    expect(loaded).toMatchObject({ source: '/exports/2025.csv', encoding: 'shift_jis', mtimeMs: 1735689600000, memberCount: 2 });
    expect([...loaded.dataset.members.keys()]).toEqual(['7', '12']);
    expect(loaded.dataset.members.get('12')!.years.map((v) => v.labs.hgb)).toEqual([15.1, 14]);
    expect(loaded.labMismatches).toEqual([]);
    expect(loaded.labWarning).toBe('');
  });

  it('warns once about laboratory columns whose header does not match', async () => {
    const shifted = withLabs(EXPORT, [], (key, name) => (key === 'wbc' || key === 'psa' ? '備考' : name));
    setupDesktop(['aggregation-view']).handle('read_checkup_csv', (args) => csvData(shifted, {}, args));
    const loaded = await loadCheckupCsv('/exports/a.csv');
    expect(loaded.labMismatches.map((m) => m.key)).toEqual(['wbc', 'psa']);
    expect(loaded.labWarning).toBe(
      '検査値の列見出しが想定と異なるため、次の項目は読み込んでいません：白血球数（72列目）、PSA（178列目）',
    );
  });

  it('refuses records whose header is not the one read first (the file was replaced)', async () => {
    const other = withLabs(csvTable(`受診者コード,受診日,性別名称,総合判定
1,2024/1/5,男,B`), []);
    setupDesktop(['aggregation-view']).handle('read_checkup_csv', (args) =>
      args.headersOnly ? csvData(EXPORT, {}, args) : csvData(other, {}, args),
    );
    await expect(loadCheckupCsv('/exports')).rejects.toThrow(new Error(CHANGED_WHILE_READ));
  });

  it('raises the shell’s refusal as an error carrying its text', async () => {
    setupDesktop(['aggregation-view']).handle('read_checkup_csv', () => {
      throw 'CSVのパスが存在しません: C:\\nowhere';
    });
    await expect(loadCheckupCsv('C:\\nowhere')).rejects.toThrow(new Error('CSVのパスが存在しません: C:\\nowhere'));
  });
});
