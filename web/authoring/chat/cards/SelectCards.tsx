import { useState } from 'react';
import { OWNER_LEVEL_PERSONAL, type DoctorTemplateSummary } from '../../../panels/template-schema';
import { openKnowledgePage } from '../../shared';
import './cards.css';

export interface CriteriaItem {
  id: string;
  title: string;
  ownerLevel: string | number | null;
}

const levelLabel = (level: string | number | null | undefined) => (Number(level) === OWNER_LEVEL_PERSONAL ? '個人' : '施設');

/** At first the given id, else the only entry's, else none. */
function firstChoice(selectedId: string | undefined, ids: readonly string[]): string {
  if (selectedId) return selectedId;
  return ids.length === 1 ? ids[0]! : '';
}

function WebLink() {
  return (
    <button type="button" className="vq-link" onClick={openKnowledgePage}>
      Webで開く
    </button>
  );
}

export interface CriteriaSelectCardProps {
  items: readonly CriteriaItem[];
  selectedId?: string;
  confirmed: boolean;
  /** `confirmCriteria` */
  onConfirm?: (criteriaId: string) => void;
}

export function CriteriaSelectCard({ items, selectedId, confirmed, onConfirm }: CriteriaSelectCardProps) {
  const [chosen, setChosen] = useState(() => firstChoice(selectedId, items.map((i) => i.id)));
  const confirm = () => {
    if (chosen) onConfirm?.(chosen);
  };
  let body;
  if (items.length === 0) {
    body = (
      <div className="vq-amber">
        利用可能な判定基準がありません。Web版のナレッジ管理で資料種別「判定基準」として登録してください。 <WebLink />
      </div>
    );
  } else if (confirmed) {
    const item = items.find((i) => i.id === selectedId);
    // A confirmed id that is no longer listed reads as a facility's.
    body = (
      <div className="vq-confirmed">
        ✓ {item?.title ?? '—'} ({levelLabel(item ? item.ownerLevel : 2)})
      </div>
    );
  } else if (items.length === 1) {
    const only = items[0]!;
    body = (
      <>
        <div className="vq-select-only">
          {only.title} ({levelLabel(only.ownerLevel)})
        </div>
        <button type="button" className="vq-button vq-button--primary" onClick={() => onConfirm?.(only.id)}>
          この判定基準で続行
        </button>
      </>
    );
  } else {
    body = (
      <>
        <select className="vq-select" aria-label="健診判定基準" value={chosen} onChange={(e) => setChosen(e.target.value)}>
          <option value="">判定基準を選択...</option>
          {items.map((i) => (
            <option key={i.id} value={i.id}>
              {i.title} ({levelLabel(i.ownerLevel)})
            </option>
          ))}
        </select>
        <button type="button" className="vq-button vq-button--primary" disabled={!chosen} onClick={confirm}>
          確定
        </button>
      </>
    );
  }
  return (
    <div className="vq-card vq-criteria">
      <div className="vq-card__head">
        <span aria-hidden="true">☑️</span>
        <span className="vq-card__title">健診判定基準</span>
      </div>
      {body}
      {!confirmed && items.length > 0 ? (
        <div className="vq-note">
          ※ 判定基準はWeb版の参考情報（ナレッジ管理）から追加できます。 <WebLink />
        </div>
      ) : null}
    </div>
  );
}

export interface TemplateSelectCardProps {
  templates: readonly Pick<DoctorTemplateSummary, 'id' | 'display_name' | 'modality'>[];
  selectedId?: string;
  confirmed: boolean;
  /** `confirmTemplate` */
  onConfirm?: (templateId: string) => void;
}

export function TemplateSelectCard({ templates, selectedId, confirmed, onConfirm }: TemplateSelectCardProps) {
  const ids = templates.map((t) => String(t.id));
  const [chosen, setChosen] = useState(() => firstChoice(selectedId, ids));
  let body;
  if (templates.length === 0) {
    body = (
      <div className="vq-muted">
        利用可能なテンプレートがありません。
        <br />
        Web版のスーパーアドミン画面でテンプレートを登録してください。
      </div>
    );
  } else if (templates.length === 1) {
    const only = templates[0]!;
    body = (
      <div className="vq-select-only">
        ✔ {only.display_name}
        {only.modality ? ` (${only.modality})` : ''}
      </div>
    );
  } else {
    body = (
      <select
        className="vq-select"
        aria-label="検査テンプレート"
        value={chosen}
        disabled={confirmed}
        onChange={(e) => setChosen(e.target.value)}
      >
        <option value="">テンプレートを選択...</option>
        {templates.map((t) => (
          <option key={String(t.id)} value={String(t.id)}>
            {t.display_name}
            {t.modality ? ` (${t.modality})` : ''}
          </option>
        ))}
      </select>
    );
  }
  return (
    <div className="vq-card vq-template-select">
      <div className="vq-card__head">
        <span className="vq-dot vq-dot--amber" aria-hidden="true" />
        <span className="vq-card__title">検査テンプレート</span>
      </div>
      {body}
      {confirmed ? (
        <div className="vq-note">✔ テンプレート選択済み — 構造化入力フォームが表示されます</div>
      ) : (
        <button type="button" className="vq-button vq-button--primary" disabled={!chosen} onClick={() => chosen && onConfirm?.(chosen)}>
          このテンプレートで続行
        </button>
      )}
    </div>
  );
}
