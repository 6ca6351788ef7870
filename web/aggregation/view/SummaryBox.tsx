// The AI summary comment of the shown member, held back while its stage needs it.
import type { MemberAggregate } from '../member';
import { LOCAL_NOTICE, SessionNotice, useCopy } from './common';
import { useSummary, type HoldBack } from './generation';
import { SectionHeading } from './sections';
import { useAggregationStore } from './view-store';

export const INTERIM_BADGE = '途中（2日目結果待ち）';

function HeldBack({ hold }: { hold: HoldBack }) {
  if (!hold.needsConfirm) return <p className="agg-muted">最新健診の状態を確認中…</p>;
  const open = () =>
    useAggregationStore.getState().set({ pendingConfirm: { key: hold.key, stage: hold.stage!, intent: 'summary' } });
  return (
    <div className="agg-held">
      <p>
        最新健診が
        <strong>{hold.stage === 'interim' ? '途中（2日目結果待ち）' : '途中／確定を判定できない状態'}</strong>
        のため、集約コメントの作成を保留しています。
      </p>
      <button type="button" className="agg-button agg-button--accent" onClick={open}>
        確認して作成
      </button>
    </div>
  );
}

export function SummaryBox({ member, hold }: { member: MemberAggregate; hold: HoldBack | null }) {
  const { state, regenerate } = useSummary(member, hold);
  const { copied, copy } = useCopy();
  const generating = state.kind === 'generating';
  const text = state.kind === 'text' ? state.text : '';
  const interim = hold?.stage === 'interim';
  const profile = state.kind === 'held' ? '—' : state.kind === 'text' ? state.applied : '確認中…';
  return (
    <section className="agg-section agg-ai" aria-label="AI集約コメント">
      <SectionHeading mark="★" star title="AI集約コメント" hint="まず要点。詳細は下段の根拠を参照" />
      <div className="agg-ai__meta">
        <span>適応ガイドライン：{profile}</span>
        {interim && (
          <span className="agg-stage-badge" title="最新健診の2日目結果を待っている暫定段階です">
            {INTERIM_BADGE}
          </span>
        )}
        <span className="agg-plain-badge">記録の整理・診断ではありません</span>
      </div>
      {state.kind === 'text' && state.local && <p className="agg-local-notice">{LOCAL_NOTICE}</p>}
      <div className="agg-ai__body">
        {state.kind === 'held' && hold ? (
          <HeldBack hold={hold} />
        ) : state.kind === 'expired' ? (
          <SessionNotice />
        ) : generating ? (
          <p className="agg-muted">生成中…</p>
        ) : (
          <p className="agg-ai__text" data-testid="summary-text">
            {text}
          </p>
        )}
      </div>
      <div className="agg-ai__foot">
        <span className="agg-muted">
          {state.kind === 'text' && state.local ? '（ローカル生成）' : ''}
          {interim && state.kind !== 'held' ? '暫定（途中）の内容です。' : ''}
        </span>
        <span className="agg-ai__buttons">
          <button type="button" className="agg-button agg-button--accent" disabled={generating || !text} onClick={() => void copy(text)}>
            {copied ? 'コピーしました' : 'コピー'}
          </button>
          <button type="button" className="agg-button" disabled={generating} onClick={regenerate}>
            再生成
          </button>
        </span>
      </div>
    </section>
  );
}
