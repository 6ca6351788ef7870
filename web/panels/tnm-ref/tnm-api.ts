// The TNM reference call and the panel's form of its answer.
import { isRecord, str, apiPost } from '../../platform';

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
// A missing list counts as empty; so does anything else that is not a list.
const objects = (v: unknown): Wire[] => (Array.isArray(v) ? v.filter(isRecord) : []);

const toStage = (e: Wire): TnmStageEntry => {
  const entry: TnmStageEntry = { stage: str(e.stage), definition: str(e.definition) };
  if (typeof e.key_findings === 'string' && e.key_findings !== '') entry.keyFindings = e.key_findings;
  return entry;
};

/** The answer in the panel's form; an answer that is not an object is no reference at all. */
export function toTnmReference(answer: unknown): TnmReference | null {
  if (!isRecord(answer)) return null;
  return {
    diseaseName: str(answer.disease_name),
    version: str(answer.version),
    tStaging: objects(answer.t_staging).map(toStage),
    nStaging: objects(answer.n_staging).map(toStage),
    mStaging: objects(answer.m_staging).map(toStage),
    keyAnatomy: objects(answer.key_anatomy).map((a) => ({ name: str(a.name), importance: str(a.importance) })),
    readingPoints: Array.isArray(answer.reading_points) ? answer.reading_points.filter((p): p is string => typeof p === 'string') : [],
  };
}

/** POST /api/tnm-reference/generate; resolves null when the answer holds no reference. */
export async function fetchTnmReference(diseaseName: string, subtype: string | null = null): Promise<TnmReference | null> {
  return toTnmReference(await apiPost('/api/tnm-reference/generate', { disease_name: diseaseName, subtype }, TNM_TIMEOUT_MS));
}
