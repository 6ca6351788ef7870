// The stage confirmation and the report-draft dialog.
import { useEffect, useRef } from 'react';
import type { CheckupMember } from '../dataset';
import { LOCAL_NOTICE, SessionNotice, useCopy } from './common';
import { useReportDraft, type HoldBack } from './generation';
import { INTERIM_BADGE } from './SummaryBox';
import { useAggregationStore } from './view-store';

const CONFIRM_TEXTS = {
  interim: {
    badge: '途中',
    title: '最新健診はまだ途中です',
    text: '最新健診がまだ途中（2日目結果待ち）ですが、集約コメントを作成しますか？',
  },
  unknown: {
    badge: '要確認',
    title: '途中／確定を判定できませんでした',
    text: 'このコースの途中／確定を判定できませんでした。最新の検査結果が揃っているかご確認のうえ、作成しますか？',
  },
};

export function StageConfirmDialog() {
  const pending = useAggregationStore((s) => s.pendingConfirm);
  const cancelRef = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (pending) cancelRef.current?.focus();
  }, [pending]);
  if (!pending) return null;
  const texts = pending.stage === 'interim' ? CONFIRM_TEXTS.interim : CONFIRM_TEXTS.unknown;
  const store = useAggregationStore.getState();
  const cancel = () => {
    store.addKey('dismissedKeys', pending.key);
    store.set({ pendingConfirm: null });
  };
  const proceed = () => {
    store.addKey('confirmedKeys', pending.key);
    store.set({ pendingConfirm: null, ...(pending.intent === 'report' ? { draftOpen: true } : {}) });
  };
  return (
    <div className="agg-backdrop agg-backdrop--top" onClick={(e) => e.target === e.currentTarget && cancel()}>
      <div className="agg-dialog agg-dialog--small" role="dialog" aria-modal="true" aria-labelledby="agg-confirm-title">
        <span className="agg-stage-badge">{texts.badge}</span>
        <h2 id="agg-confirm-title" className="agg-dialog__title">
          {texts.title}
        </h2>
        <p>{texts.text}</p>
        <div className="agg-dialog__buttons">
          <button ref={cancelRef} type="button" className="agg-button" onClick={cancel}>
            キャンセル
          </button>
          <button type="button" className="agg-button agg-button--accent" onClick={proceed}>
            続行して生成
          </button>
        </div>
      </div>
    </div>
  );
}

export const STAGE_UNSETTLED_TIP = '最新健診の途中／確定を確認できていないため、確認するまでコピーできません';

export function ReportDraftDialog({ member, hold }: { member: CheckupMember; hold: HoldBack | null }) {
  const open = useAggregationStore((s) => s.draftOpen);
  const { state, regenerate } = useReportDraft(member, open);
  const { copied, copy } = useCopy();
  if (!open) return null;
  const close = () => useAggregationStore.getState().set({ draftOpen: false });
  const generating = state.kind === 'generating';
  const latestDate = member.years[member.years.length - 1]?.date ?? '';
  const answerStage = state.kind === 'text' ? state.stage : undefined;
  const stage = answerStage ?? hold?.stage;
  const policy = state.kind === 'text' ? state.exportPolicy : 'block';
  const text = state.kind === 'text' ? state.draft : '';
  const interimBlocked = stage === 'interim' && policy === 'block';
  // A draft whose stage was never learned (the stage call failed or is still out) is not copied
  // as final until the doctor confirms: a failure must not open what "interim" would block.
  const unsettled = answerStage === undefined && hold !== null && !hold.settledForCopy;
  const copyTip = interimBlocked ? '暫定（途中）のため確定までコピーできません' : unsettled ? STAGE_UNSETTLED_TIP : undefined;
  const confirmStage = () =>
    hold && useAggregationStore.getState().set({ pendingConfirm: { key: hold.key, stage: 'unknown', intent: 'report' } });
  const warnings = state.kind === 'text' ? state.warnings : [];
  const emptyExams = warnings.filter((w) => w.code === 'EMPTY_SECTION').map((w) => w.exam);
  return (
    <div className="agg-backdrop" onClick={(e) => e.target === e.currentTarget && close()}>
      <div className="agg-dialog" role="dialog" aria-modal="true" aria-labelledby="agg-draft-title">
        <div className="agg-dialog__head">
          <div>
            <h2 id="agg-draft-title" className="agg-dialog__title">
              総合コメント草案
            </h2>
            <p className="agg-muted">
              最新受診：{latestDate}（報告書用）
            </p>
          </div>
          <button type="button" className="agg-button" onClick={close}>
            閉じる
          </button>
        </div>
        <div className="agg-ai__meta">
          <span>適応ガイドライン：{state.kind === 'text' ? state.applied : '確認中…'}</span>
          {stage === 'interim' && (
            <span className="agg-stage-badge" title="最新健診の2日目結果を待っている暫定段階です">
              {INTERIM_BADGE}
            </span>
          )}
        </div>
        {state.kind === 'text' && warnings.length > 0 && (
          <details className="agg-warnings">
            <summary>注意（{warnings.length}件）</summary>
            {warnings.map((w, i) => (
              <p key={i}>・{w.message}</p>
            ))}
            {emptyExams.length > 0 && <p>・入力がなかったため総合コメントに含まれていない検査項目：{emptyExams.join('、')}</p>}
          </details>
        )}
        {state.kind === 'text' && state.local && <p className="agg-local-notice">{LOCAL_NOTICE}</p>}
        <div className="agg-draft__body">
          {state.kind === 'expired' ? (
            <SessionNotice />
          ) : generating || state.kind === 'idle' ? (
            <p className="agg-muted">生成中…</p>
          ) : (
            <p className="agg-ai__text" data-testid="draft-text">
              {text}
            </p>
          )}
        </div>
        <div className="agg-dialog__foot">
          <p className="agg-muted">
            ※本文は記録済みの各検査所見・判定を統合した草案です。内容の確認・確定は判定医が行い、新たな診断は行いません。
            {state.kind === 'text' && state.local ? '（ローカル生成）' : ''}
          </p>
          {stage === 'interim' && policy === 'block' && (
            <p className="agg-warn-line">暫定（途中）のため、確定までコピー／出力はできません。</p>
          )}
          {stage === 'interim' && policy === 'warn' && (
            <p className="agg-warn-line">暫定（途中）の草案です。未確定である点にご注意のうえコピーしてください。</p>
          )}
          {!interimBlocked && unsettled && state.kind === 'text' && (
            <p className="agg-warn-line">
              {STAGE_UNSETTLED_TIP}。
              <button type="button" className="agg-link" onClick={confirmStage}>
                確認する
              </button>
            </p>
          )}
          <div className="agg-dialog__buttons">
            <button type="button" className="agg-button" disabled={generating} onClick={regenerate}>
              再生成
            </button>
            <button
              type="button"
              className="agg-button agg-button--accent"
              disabled={generating || !text || interimBlocked || unsettled}
              title={copyTip}
              onClick={() => void copy(text)}
            >
              {copied ? 'コピーしました' : '本文をコピー'}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}
