// The modal list of the service's templates ("DB読込").
import { ownerLevelLabel, summaryVersionLabel, type DoctorTemplateSummary } from '../template-schema';

export interface TemplateListDialogProps {
  loading: boolean;
  templates: DoctorTemplateSummary[];
  onChoose: (entry: DoctorTemplateSummary) => void;
  onClose: () => void;
}

export function TemplateListDialog({ loading, templates, onChoose, onClose }: TemplateListDialogProps) {
  return (
    <div className="vq-te-overlay" data-testid="template-list-overlay" onClick={onClose}>
      <div
        className="vq-te-dialog"
        role="dialog"
        aria-modal="true"
        aria-label="テンプレート一覧（DB）"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="vq-te-dialog__head">
          <h2 className="vq-te-dialog__title">テンプレート一覧（DB）</h2>
          <button type="button" className="vq-te-mini" aria-label="一覧を閉じる" title="閉じる" onClick={onClose}>
            ×
          </button>
        </div>
        <div className="vq-te-dialog__body">
          {loading ? (
            <div className="vq-te-review__waiting" aria-busy="true">
              <span className="vq-te-spinner" role="status" aria-label="読み込み中" />
            </div>
          ) : templates.length === 0 ? (
            <p className="vq-te-empty">テンプレートがありません</p>
          ) : (
            <ul className="vq-te-list">
              {templates.map((t) => (
                <li key={String(t.id)}>
                  <button type="button" className="vq-te-list__entry" onClick={() => onChoose(t)}>
                    <span className="vq-te-list__name">{t.display_name}</span>
                    {t.modality !== undefined && t.modality !== '' && <span className="vq-te-list__modality">{t.modality}</span>}
                    <span className="vq-te-list__version">{summaryVersionLabel(t)}</span>
                    <span className="vq-te-chip">{ownerLevelLabel(t.owner_level)}</span>
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </div>
    </div>
  );
}
