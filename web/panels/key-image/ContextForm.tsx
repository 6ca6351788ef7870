// The optional patient and exam context; held only in this window.
import { useState } from 'react';
import { filledCount, type ContextField, type PatientContextDraft } from './model';

const FIELDS: { field: ContextField; label: string; placeholder?: string; rows?: number; numeric?: boolean }[] = [
  { field: 'age', label: '年齢', placeholder: '例: 67', numeric: true },
  { field: 'sex', label: '性別' },
  { field: 'exam_purpose', label: '検査目的', placeholder: '例: 卵巣癌術後フォロー' },
  { field: 'clinical_diagnosis', label: '臨床診断 / 疑い病名', placeholder: '例: 卵巣癌術後' },
  { field: 'history', label: '既往歴', placeholder: '例: 高血圧、糖尿病' },
  { field: 'surgical_history', label: '手術歴 / 治療歴', placeholder: '例: 子宮全摘・両側付属器切除後' },
  { field: 'prior_report', label: '前回レポート', placeholder: '所見・印象を貼り付け', rows: 3 },
  { field: 'memo', label: '補足メモ', placeholder: '例: 腹膜播種の評価目的', rows: 2 },
];

export function ContextForm({
  draft,
  setDraft,
  prefilled,
}: {
  draft: PatientContextDraft;
  setDraft: (d: PatientContextDraft) => void;
  prefilled: boolean;
}) {
  const [open, setOpen] = useState(false);
  const n = filledCount(draft);
  const set = (field: ContextField, value: string) => setDraft({ ...draft, [field]: value });
  return (
    <section className="vq-ki-context">
      <button type="button" className="vq-ki-context__head" aria-expanded={open} onClick={() => setOpen(!open)}>
        患者情報・検査情報（任意）
        {prefilled && <span className="vq-ki-tag">自動取込済</span>}
        {n > 0 && <span className="vq-ki-tag">{n}件入力</span>}
      </button>
      {open && (
        <div className="vq-ki-context__fields">
          {FIELDS.map(({ field, label, placeholder, rows, numeric }) => (
            <label key={field} className="vq-ki-field">
              <span>{label}</span>
              {field === 'sex' ? (
                <select value={draft.sex ?? ''} onChange={(e) => set('sex', e.target.value)}>
                  <option value="">選択</option>
                  <option value="M">男性</option>
                  <option value="F">女性</option>
                </select>
              ) : rows ? (
                <textarea rows={rows} placeholder={placeholder} value={draft[field] ?? ''} onChange={(e) => set(field, e.target.value)} />
              ) : (
                <input
                  inputMode={numeric ? 'numeric' : undefined}
                  placeholder={placeholder}
                  value={draft[field] ?? ''}
                  onChange={(e) => set(field, e.target.value)}
                />
              )}
            </label>
          ))}
          <p className="vq-ki-hint">※ ここで入力した情報はこのウィンドウでの生成にのみ使用され、保存されません。</p>
        </div>
      )}
    </section>
  );
}
