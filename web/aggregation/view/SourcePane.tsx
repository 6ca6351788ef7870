// The left column: the export (drop zone, path field, status) and the query with its members.
import type { KeyboardEvent } from 'react';
import type { MemberSummary } from '../dataset';
import { chooseCsvFile, loadCsv } from './loading';
import { useAggregationStore } from './view-store';
import { runQuery } from './query';
import { MemberList } from './MemberList';
import { isRealEnter } from '../../platform';

/** `selectedCode`: the member shown, which the query decides when the selection is not listed. */
export function SourcePane({ members, selectedCode }: { members: MemberSummary[] | null; selectedCode: string | null }) {
  const s = useAggregationStore();
  const onQueryKey = (e: KeyboardEvent) => {
    if (isRealEnter(e)) runQuery();
  };
  return (
    <aside className="agg-source">
      <div className="agg-zoom">
      <h2 className="agg-source__head">健診システムCSV</h2>
      <button
        type="button"
        className={s.dropActive ? 'agg-drop agg-drop--active' : 'agg-drop'}
        onClick={() => void chooseCsvFile()}
      >
        <span>{s.dropActive ? 'ここにドロップ' : 'CSVをドロップ'}</span>
        <span className="agg-muted">またはクリックで選択</span>
      </button>
      <div className="agg-path">
        <input
          className="agg-input"
          aria-label="CSVのパス"
          placeholder="CSVファイル or フォルダのパス"
          value={s.pathInput}
          onChange={(e) => s.set({ pathInput: e.target.value })}
          onKeyDown={(e) => {
            if (isRealEnter(e)) void loadCsv(s.pathInput, true);
          }}
        />
        <button type="button" className="agg-button" onClick={() => void chooseCsvFile()}>
          {s.csvLoading ? '…' : '選択'}
        </button>
      </div>
      {s.loadError ? (
        <p className="agg-error" role="alert">
          {s.loadError}
        </p>
      ) : (
        <p className="agg-status">{s.statusLine}</p>
      )}
      {s.loadWarning && <p className="agg-warn-line">{s.loadWarning}</p>}
      <h2 className="agg-source__head">受診者コード</h2>
      <input
        className="agg-input"
        aria-label="受診者コード"
        placeholder="例: D / D,E,F / 空欄=全件"
        value={s.codeFilter}
        onChange={(e) => s.set({ codeFilter: e.target.value })}
        onKeyDown={onQueryKey}
      />
      <h2 className="agg-source__head">期間（年）</h2>
      <div className="agg-years">
        <input
          className="agg-input"
          inputMode="numeric"
          aria-label="開始年"
          placeholder="開始 例2023"
          value={s.yearFrom}
          onChange={(e) => s.set({ yearFrom: e.target.value })}
          onKeyDown={onQueryKey}
        />
        <span>〜</span>
        <input
          className="agg-input"
          inputMode="numeric"
          aria-label="終了年"
          placeholder="終了 例2026"
          value={s.yearTo}
          onChange={(e) => s.set({ yearTo: e.target.value })}
          onKeyDown={onQueryKey}
        />
      </div>
      <p className="agg-muted">空欄=全期間</p>
      <button type="button" className="agg-button agg-button--accent agg-run" disabled={!s.loaded || s.csvLoading} onClick={runQuery}>
        集約
      </button>
      {members && (
        <>
          <h2 className="agg-source__head">
            対象 {members.length}名
          </h2>
          <MemberList members={members} selectedCode={selectedCode} onSelect={(code) => s.set({ selectedCode: code })} />
        </>
      )}
      <p className="agg-muted agg-source__foot">記録済みの所見・判定・問診を経年で整理して表示します。カルテ情報は含みません。</p>
      </div>
    </aside>
  );
}
