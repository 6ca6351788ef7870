// The TNM reference panel: looks up the staging of a cancer type and only shows it.
import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { BookIcon, PanelHeader, PanelWindow, STARTUP, failureText, getAuthToken, type PanelInitData, isRealEnter } from '../../platform';
import { PanelError } from '../panel-kit';
import { fetchTnmReference, type TnmReference, type TnmStageEntry } from './tnm-api';

export const NO_SESSION = '認証情報がありません。メインウィンドウからログイン状態でTNMを開いてください。';
export const LOOKUP_FAILED = 'TNM参考の取得に失敗しました';

/** The window root of `tnm-ref-panel`. */
export function TnmRefPanel() {
  return (
    <PanelWindow startup={STARTUP.full}>
      {(data: PanelInitData | null) => <TnmReferenceView diseaseName={typeof data?.diseaseName === 'string' ? data.diseaseName : ''} />}
    </PanelWindow>
  );
}

const GROUPS = [
  { key: 'tStaging', heading: 'T分期（原発腫瘍）', icon: '🔴', tone: 't' },
  { key: 'nStaging', heading: 'N分期（リンパ節）', icon: '🟡', tone: 'n' },
  { key: 'mStaging', heading: 'M分期（遠隔転移）', icon: '🟣', tone: 'm' },
] as const;

function StageRow({ entry, tone }: { entry: TnmStageEntry; tone: string }) {
  const [open, setOpen] = useState(false);
  return (
    <li className="vq-tnm-entry">
      <button type="button" className="vq-tnm-entry__row" aria-expanded={open} onClick={() => setOpen((o) => !o)}>
        <strong className={`vq-tnm-stage vq-tnm-stage--${tone}`}>{entry.stage}</strong>
        <span className="vq-tnm-entry__line">{entry.definition}</span>
      </button>
      {open && (
        <div className="vq-tnm-entry__details">
          <p>定義: {entry.definition}</p>
          {entry.keyFindings && <p>画像所見: {entry.keyFindings}</p>}
        </div>
      )}
    </li>
  );
}

function StageGroup({ heading, icon, tone, entries }: { heading: string; icon: string; tone: string; entries: TnmStageEntry[] }) {
  const [expanded, setExpanded] = useState(true);
  if (entries.length === 0) return null;
  return (
    <section className="vq-tnm-group">
      <button type="button" className="vq-tnm-group__head" aria-expanded={expanded} onClick={() => setExpanded((e) => !e)}>
        <span aria-hidden="true">{icon}</span> {heading} ({entries.length})
      </button>
      {expanded && (
        <ul className="vq-sp-list" aria-label={heading}>
          {entries.map((e, i) => (
            <StageRow key={i} entry={e} tone={tone} />
          ))}
        </ul>
      )}
    </section>
  );
}

function ReferenceView({ reference }: { reference: TnmReference }) {
  return (
    <article className="vq-tnm-reference">
      <h2 className="vq-tnm-reference__name">
        {reference.diseaseName} {reference.version && <span className="vq-tnm-chip">{reference.version}</span>}
      </h2>
      {GROUPS.map((g) => (
        <StageGroup key={g.key} heading={g.heading} icon={g.icon} tone={g.tone} entries={reference[g.key]} />
      ))}
      {reference.keyAnatomy.length > 0 && (
        <section className="vq-tnm-group">
          <h3 className="vq-tnm-group__title">
            <span aria-hidden="true">🔬</span> 重要な解剖部位
          </h3>
          <ul className="vq-sp-list" aria-label="重要な解剖部位">
            {reference.keyAnatomy.map((a, i) => (
              <li key={i} className="vq-tnm-anatomy">
                <strong>{a.name}</strong> <span>{a.importance}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {reference.readingPoints.length > 0 && (
        <section className="vq-tnm-group">
          <h3 className="vq-tnm-group__title">
            <span aria-hidden="true">💡</span> 読影要点
          </h3>
          <ul className="vq-sp-list" aria-label="読影要点">
            {reference.readingPoints.map((p, i) => (
              <li key={i}>▸ {p}</li>
            ))}
          </ul>
        </section>
      )}
    </article>
  );
}

export function TnmReferenceView({ diseaseName }: { diseaseName: string }) {
  const [query, setQuery] = useState(diseaseName);
  const [loading, setLoading] = useState(false);
  const [error, setError] = useState('');
  const [reference, setReference] = useState<TnmReference | null>(null);
  const busy = useRef(false);
  const started = useRef(false);

  const lookup = async (given?: string) => {
    const name = (given ?? query).trim();
    // One lookup at a time: Enter in the field is not held back by the disabled button.
    if (name === '' || busy.current) return;
    if (!getAuthToken()) {
      setError(NO_SESSION);
      return;
    }
    busy.current = true;
    setLoading(true);
    setError('');
    setReference(null);
    try {
      const answer = await fetchTnmReference(name);
      if (answer) setReference(answer);
      else setError(LOOKUP_FAILED);
    } catch (e) {
      setError(failureText(e, LOOKUP_FAILED));
    } finally {
      busy.current = false;
      setLoading(false);
    }
  };

  useEffect(() => {
    if (started.current) return;
    started.current = true;
    if (diseaseName.trim() !== '') void lookup(diseaseName);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (!isRealEnter(e)) return;
    e.preventDefault();
    void lookup();
  };

  return (
    <div className="vq-sp">
      <PanelHeader icon={<BookIcon />} title="TNM参考" label="tnm-ref-panel">
        {reference?.version && <span className="vq-tnm-chip vq-tnm-chip--head">{reference.version}</span>}
      </PanelHeader>
      <div className="vq-tnm-search">
        <input
          type="search"
          aria-label="疾患名"
          placeholder="疾患名を入力（例: 喉頭癌、肺癌）..."
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKeyDown}
        />
        <button type="button" className="vq-sp-button vq-sp-button--primary" disabled={loading || query.trim() === ''} onClick={() => void lookup()}>
          {loading ? '生成中...' : '検索'}
        </button>
      </div>
      <div className="vq-sp-body">
        {loading && (
          <div className="vq-sp-center" aria-busy="true">
            <span className="vq-sp-spinner" />
            <p>AIがTNM分期情報を生成中...</p>
          </div>
        )}
        <PanelError text={error} />
        {reference && !loading && <ReferenceView reference={reference} />}
        {!reference && !error && !loading && (
          <div className="vq-sp-center">
            <span aria-hidden="true">
              <BookIcon />
            </span>
            <p>癌種名を入力してください</p>
            <p>例: 喉頭癌、上咽頭癌、肺癌、乳癌</p>
          </div>
        )}
      </div>
    </div>
  );
}
