// The aggregation window's root: start-up, the header and session banner, the left column,
// the member panel and the dialogs, and the files dropped on the window.
import { useDeferredValue, useEffect } from 'react';
import {
  STARTUP,
  bootstrapPanelWindow,
  CloseIcon,
  dragWindowFromBar,
  shell,
  useAuthStore,
  useSettingsStore,
  useShellEvent,
} from '../../platform';
import type { CheckupMember } from '../dataset';
import type { MemberAggregate } from '../member';
import { MainWindowButton } from './common';
import { ReportDraftDialog, StageConfirmDialog } from './dialogs';
import { useCommentStage } from './generation';
import { loadCsv, loadDropped } from './loading';
import { useMemberAggregate, useQueryView } from './query';
import { MemberSections } from './sections';
import { SourcePane } from './SourcePane';
import { SummaryBox } from './SummaryBox';
import { useAggregationStore } from './view-store';
import './aggregation.css';

/** Start-up once per page: the shared window start-up, then the saved export (not awaited). */
async function startUp(): Promise<void> {
  await bootstrapPanelWindow(STARTUP.full);
  const saved = useSettingsStore.getState().settings.checkupCsvPath;
  const store = useAggregationStore.getState();
  if (typeof saved === 'string' && saved.trim()) {
    store.set({ pathInput: saved });
    // Loaded without saving: the setting is where the path came from.
    void loadCsv(saved, false);
  }
  store.set({ viewReady: true });
}

/**
 * The header's close hides the window and keeps its state; once the session has gone it closes
 * it instead, so the next opening from a signed-in main window starts with fresh init data.
 */
async function closeView(): Promise<void> {
  const expired = useAggregationStore.getState().sessionExpired || !useAuthStore.getState().token;
  try {
    await (expired ? shell.close() : shell.hide());
  } catch {
    // The window stays as it is.
  }
}

function Header() {
  return (
    <header className="agg-header" data-drag-region onMouseDown={dragWindowFromBar}>
      <div className="agg-header__brand">
        <span className="agg-header__product">
          Vel<span className="agg-accent-text">quist</span>
        </span>
        <h1 className="agg-header__title">受診者情報集約ビュー</h1>
        <span className="agg-header__source">
          データソース：<strong>健診システムCSV</strong> ／ カルテ除く
        </span>
      </div>
      <button type="button" className="agg-header__close" title="閉じる" aria-label="閉じる" onClick={() => void closeView()}>
        <CloseIcon />
      </button>
    </header>
  );
}

function SessionBanner() {
  const expired = useAggregationStore((s) => s.sessionExpired);
  if (!expired) return null;
  return (
    <div className="agg-banner" role="alert">
      <p>
        <strong>セッションが切れました。</strong>
        メインウィンドウで再ログイン後、集約ビューを開き直してください。以降の生成は正しく行えません。
      </p>
      <MainWindowButton />
      <button type="button" className="agg-button" onClick={() => useAggregationStore.getState().set({ sessionExpired: false })}>
        閉じる
      </button>
    </div>
  );
}

function Prompt({ lines }: { lines: [string, string] }) {
  return (
    <div className="agg-prompt">
      <p className="agg-prompt__main">{lines[0]}</p>
      <p className="agg-muted">{lines[1]}</p>
    </div>
  );
}

function MemberPanel({ aggregate, member }: { aggregate: MemberAggregate; member: CheckupMember }) {
  const hold = useCommentStage(aggregate);
  const openDraft = () => {
    const store = useAggregationStore.getState();
    if (hold?.needsConfirm) store.set({ pendingConfirm: { key: hold.key, stage: hold.stage!, intent: 'report' } });
    else store.set({ draftOpen: true });
  };
  return (
    <div className="agg-member-panel">
      <div className="agg-member-head">
        <span className="agg-member-head__code">{aggregate.code}</span>
        <dl className="agg-member-head__facts">
          <dt>性別</dt>
          <dd>{aggregate.sex}</dd>
          <dt>収録</dt>
          <dd>{aggregate.visitCount}回（健診）</dd>
          <dt>直近受診</dt>
          <dd>{aggregate.lastDate}</dd>
          <dt>集約対象期間</dt>
          <dd>{aggregate.span}</dd>
        </dl>
      </div>
      <div className="agg-draft-bar">
        <p>
          最新受診（{aggregate.lastDate}）の検査結果をもとに、<strong>報告書用の総合コメント草案</strong>を生成します（最終確認・確定は判定医）。
        </p>
        <button type="button" className="agg-button agg-button--accent" onClick={openDraft}>
          総合コメント草案を生成
        </button>
      </div>
      <SummaryBox member={aggregate} hold={hold} />
      <MemberSections member={aggregate} />
      <p className="agg-muted agg-foot-note">
        <strong>注記：</strong>
        本ビューは健診システムに記録済みの所見・判定・問診情報を整理・要約したものであり、新たな診断・判定を行うものではありません（診断は医師が実施）。カルテ情報は含みません。最終的な判断は担当医が行います。
      </p>
      <ReportDraftDialog member={member} hold={hold} />
    </div>
  );
}

function MainPanel() {
  const ready = useAggregationStore((s) => s.viewReady);
  const loaded = useAggregationStore((s) => s.loaded);
  const query = useAggregationStore((s) => s.activeQuery);
  const view = useQueryView();
  // The member's panel is drawn after the list, in a render that gives way to the frames: the
  // first query of a large export drew both, each for the first time, in a frame over 100 ms.
  const shown = useDeferredValue(view);
  const aggregate = useMemberAggregate(shown);
  let body;
  if (!ready) body = <p className="agg-muted">読み込み中...</p>;
  else if (!loaded)
    body = <Prompt lines={['CSVファイルをアップロードしてください。', '左のドロップゾーンにドラッグ、またはクリックで健診システムCSVを選択します。']} />;
  else if (!query || !shown)
    body = <Prompt lines={['受診者コードと期間を入力して「集約」を押してください。', '受診者コードは空欄で全件、期間は空欄で全期間になります。']} />;
  else if (!aggregate || !shown.member) body = <p className="agg-prompt__main">対象の受診者が見つかりません。受診者コード・期間を確認してください。</p>;
  else body = <MemberPanel key={aggregate.code} aggregate={aggregate} member={shown.member} />;
  return (
    <>
      <SourcePane members={view?.members ?? null} selectedCode={view?.member?.code ?? null} />
      <main className="agg-main">
        <div className="agg-zoom">{body}</div>
      </main>
    </>
  );
}

export function AggregationView() {
  useEffect(() => {
    void startUp();
  }, []);

  // Files dropped anywhere on the window arrive as the shell's drag-drop event with paths.
  useShellEvent(shell.DRAG_DROP_EVENT, (payload) => {
    const event = shell.readDragDropEvent(payload);
    if (!event) return;
    useAggregationStore.getState().set({ dropActive: event.type === 'enter' || event.type === 'over' });
    if (event.type === 'drop') void loadDropped(event.paths);
  });

  return (
    <div className="agg-root">
      <Header />
      <SessionBanner />
      <div className="agg-body">
        <MainPanel />
      </div>
      <StageConfirmDialog />
    </div>
  );
}
