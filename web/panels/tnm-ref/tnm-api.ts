// The TNM reference call and the panel's form of its answer.
import { apiPost } from '../../platform';

export const TNM_TIMEOUT_MS = 60_000;

export interface TnmStageEntry {
  stage: string;
  definition: string;
  keyFindings?: string;
}

export interface TnmReference {
  diseaseName: string;
  version: string;
  tStaging: TnmStageEntry[];
  nStaging: TnmStageEntry[];
  mStaging: TnmStageEntry[];
  keyAnatomy: { name: string; importance: string }[];
  readingPoints: string[];
}

type Wire = Record<string, unknown>;
const isObject = (v: unknown): v is Wire => typeof v === 'object' && v !== null && !Array.isArray(v);
const text = (v: unknown): string => (typeof v === 'string' ? v : '');
// A missing list counts as empty; so does anything else that is not a list.
const objects = (v: unknown): Wire[] => (Array.isArray(v) ? v.filter(isObject) : []);

const toStage = (e: Wire): TnmStageEntry => {
  const entry: TnmStageEntry = { stage: text(e.stage), definition: text(e.definition) };
  if (typeof e.key_findings === 'string' && e.key_findings !== '') entry.keyFindings = e.key_findings;
  return entry;
};

/** The answer in the panel's form; an answer that is not an object is no reference at all. */
export function toTnmReference(answer: unknown): TnmReference | null {
  if (!isObject(answer)) return null;
  return {
    diseaseName: text(answer.disease_name),
    version: text(answer.version),
    tStaging: objects(answer.t_staging).map(toStage),
    nStaging: objects(answer.n_staging).map(toStage),
    mStaging: objects(answer.m_staging).map(toStage),
    keyAnatomy: objects(answer.key_anatomy).map((a) => ({ name: text(a.name), importance: text(a.importance) })),
    readingPoints: Array.isArray(answer.reading_points) ? answer.reading_points.filter((p): p is string => typeof p === 'string') : [],
  };
}

/** POST /api/tnm-reference/generate; resolves null when the answer holds no reference. */
export async function fetchTnmReference(diseaseName: string, subtype: string | null = null): Promise<TnmReference | null> {
  return toTnmReference(await apiPost('/api/tnm-reference/generate', { disease_name: diseaseName, subtype }, TNM_TIMEOUT_MS));
}
