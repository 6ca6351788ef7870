// The key-image panel's records and the pure rules over them: lesion grouping, the flattened
// upload order, the recognition signature, the context sent with a generation, the findings
// text's normalisation and its split into lesion and overall sections.
import type { PanelInitData } from '../../platform';
import { isRecord } from '../../platform';

export type ImageSource = 'paste' | 'screenshot' | 'file' | 'drop';

export interface KeyImageEntry {
  id: string;
  /** As it will be uploaded (a BMP is already a PNG). */
  file: File;
  previewUrl: string;
  source: ImageSource;
  addedAt: number;
  /** Absent until typed. */
  sequenceOrPhase?: string;
}

export interface KeyImageLesion {
  id: string;
  name: string;
  location: string;
  memo: string;
  images: KeyImageEntry[];
}

export const GENERAL_TARGET = 'general';

export const MAX_IMAGES = 20;
export const MAX_LESIONS = 5;
export const MAX_IMAGE_BYTES = 10 * 1024 * 1024;
export const ACCEPTED_TYPES = ['image/jpeg', 'image/png', 'image/bmp'] as const;
export const FILE_ACCEPT = ACCEPTED_TYPES.join(',');

export const SOURCE_MARK: Record<ImageSource, string> = { paste: 'V', screenshot: 'S', file: 'F', drop: 'D' };

export const MODALITIES: readonly { code: string; label: string }[] = [
  { code: 'CT', label: 'CT' },
  { code: 'MRI', label: 'MRI' },
  { code: 'XR', label: 'X線' },
  { code: 'US', label: '超音波' },
  { code: 'MG', label: 'マンモ' },
  { code: 'PET-CT', label: 'PET-CT' },
];

export const BODY_PARTS: readonly { code: string; label: string }[] = [
  { code: 'head', label: '頭部' },
  { code: 'chest', label: '胸部' },
  { code: 'abdomen', label: '腹部' },
  { code: 'chest_abdomen', label: '胸腹部' },
  { code: 'pelvis', label: '骨盤' },
  { code: 'breast', label: '乳房' },
  { code: 'extremity', label: '四肢' },
  { code: 'spine', label: '脊椎' },
];

export const SEQUENCE_SUGGESTIONS: Record<string, readonly string[]> = {
  CT: ['単純', '動脈相', '門脈相', '平衡相', '排泄相'],
  MRI: ['T1WI', 'T2WI', 'FLAIR', 'DWI', 'ADC', 'SWI', 'T2*WI', 'CE-T1WI', 'MRA', 'MRCP'],
  XR: ['PA立位', 'AP臥位', '側面', '斜位'],
  US: ['B-mode', 'color doppler', 'contrast', 'M-mode'],
  MG: ['CC', 'MLO', 'spot', 'magnification'],
  'PET-CT': ['PET', 'CT', 'fusion', 'MIP'],
};

/** A code's label; a recognised code outside the list is labelled with itself. */
export const labelOf = (list: readonly { code: string; label: string }[], code: string): string =>
  list.find((e) => e.code === code)?.label ?? code;

export const emptyLesion = (id: string): KeyImageLesion => ({ id, name: '', location: '', memo: '', images: [] });

/** "L" and the smallest number from 1 that no lesion uses. */
export function nextLesionId(lesions: readonly KeyImageLesion[]): string {
  const used = new Set(lesions.map((l) => l.id));
  let n = 1;
  while (used.has(`L${n}`)) n += 1;
  return `L${n}`;
}

export const newImageId = (now = Date.now()): string =>
  `img-${now}-${Math.random().toString(36).slice(2, 6).padEnd(4, '0')}`;

export interface FlatImage {
  image: KeyImageEntry;
  /** A lesion id or "general". */
  target: string;
}

/** Lesions in display order, each lesion's images in adding order, then the general images. */
export function flattenImages(lesions: readonly KeyImageLesion[], general: readonly KeyImageEntry[]): FlatImage[] {
  return [
    ...lesions.flatMap((l) => l.images.map((image) => ({ image, target: l.id }))),
    ...general.map((image) => ({ image, target: GENERAL_TARGET })),
  ];
}

/** The set of images regardless of order: reordering lesions leaves it unchanged. */
export const imageSignature = (flat: readonly FlatImage[]): string =>
  flat
    .map((f) => f.image.id)
    .sort()
    .join('|');

/** Whether a file may be taken at all (type and size); others are skipped without a message. */
export const acceptableFile = (file: File): boolean =>
  (ACCEPTED_TYPES as readonly string[]).includes(file.type) && file.size <= MAX_IMAGE_BYTES;

export const pngNameFor = (name: string): string => name.replace(/\.bmp$/i, '') + '.png';

export const limitMessage = (count: number): string =>
  `画像は合計${MAX_IMAGES}枚までです（現在 ${count}/${MAX_IMAGES}）`;

// ---- context form ----

export const CONTEXT_FIELDS = [
  'age',
  'sex',
  'exam_purpose',
  'clinical_diagnosis',
  'history',
  'surgical_history',
  'prior_report',
  'memo',
] as const;
export type ContextField = (typeof CONTEXT_FIELDS)[number];
export type PatientContextDraft = Partial<Record<ContextField, string>>;

const text = (v: unknown): string => (typeof v === 'string' ? v : typeof v === 'number' ? String(v) : '');

/** The form's values taken from the init data, or null when nothing could be taken. */
export function prefillContext(data: PanelInitData | null): PatientContextDraft | null {
  const draft: PatientContextDraft = {};
  const patient = data?.patient;
  if (isRecord(patient)) {
    const age = text(patient.age);
    if (age.trim()) draft.age = age;
    const gender = text(patient.gender);
    if (gender === '男性' || gender === 'M') draft.sex = 'M';
    else if (gender === '女性' || gender === 'F') draft.sex = 'F';
    const purpose = text(patient.clinicalInfo).trim();
    if (purpose) draft.exam_purpose = purpose;
  }
  const reports = data?.pastReports;
  const first: unknown = Array.isArray(reports) ? reports[0] : undefined;
  if (isRecord(first)) {
    const date = text(first.reportDate);
    const body = [text(first.findings), text(first.impression)].filter((t) => t.trim()).join('\n');
    const prior = `${date ? `[${date}] ` : ''}${body}`.trim();
    // A date alone says nothing of the earlier reading.
    if (body.trim() && prior) draft.prior_report = prior;
  }
  return Object.keys(draft).length > 0 ? draft : null;
}

/** How many fields hold a non-blank text (a chosen sex counts). */
export const filledCount = (draft: PatientContextDraft): number =>
  CONTEXT_FIELDS.filter((f) => (draft[f] ?? '').trim() !== '').length;

export interface KeyImageFindingsContext {
  modality: string | null;
  body_part: string | null;
  patient_context?: Record<string, string>;
  lesions: {
    lesion_id: string;
    name: string;
    location: string;
    memo: string;
    images: { image_index: number; sequence_or_phase?: string }[];
  }[];
  general_images?: { image_index: number }[];
}

/** The "context" form field of a generation, from the panel's state of the moment. */
export function buildContext(
  lesions: readonly KeyImageLesion[],
  general: readonly KeyImageEntry[],
  modality: string | null,
  bodyPart: string | null,
  draft: PatientContextDraft,
): KeyImageFindingsContext {
  const patient: Record<string, string> = {};
  for (const f of CONTEXT_FIELDS) {
    if (f === 'sex') continue;
    const v = (draft[f] ?? '').trim();
    if (v) patient[f] = v;
  }
  if (draft.sex === 'M' || draft.sex === 'F') patient.sex = draft.sex;
  const index = new Map(flattenImages(lesions, general).map((f, i) => [f.image.id, i]));
  const context: KeyImageFindingsContext = {
    modality,
    body_part: bodyPart,
    lesions: lesions.map((l) => ({
      lesion_id: l.id,
      name: l.name,
      location: l.location,
      memo: l.memo,
      images: l.images.map((img) => ({
        image_index: index.get(img.id)!,
        ...(img.sequenceOrPhase !== undefined ? { sequence_or_phase: img.sequenceOrPhase } : {}),
      })),
    })),
  };
  if (Object.keys(patient).length > 0) context.patient_context = patient;
  if (general.length > 0) context.general_images = general.map((img) => ({ image_index: index.get(img.id)! }));
  return context;
}

// ---- findings text ----

/** CRLF to LF, no blanks before a line break, no blank lines, trimmed. */
export const normalizeFindings = (raw: string): string =>
  raw
    .replace(/\r\n/g, '\n')
    .replace(/[ \t]+\n/g, '\n')
    .replace(/\n{2,}/g, '\n')
    .trim();

export interface FindingsSections {
  lesions: { heading: string; body: string }[];
  overall: string | null;
}

const HEADING = /【\s*(?:病変\s*\d+|統合所見)[^】]*】/g;

/** The lesion and overall sections of a normalised text, or null when it has no heading. */
export function splitSections(textIn: string): FindingsSections | null {
  const matches = [...textIn.matchAll(HEADING)];
  if (matches.length === 0) return null;
  const out: FindingsSections = { lesions: [], overall: null };
  matches.forEach((m, i) => {
    const start = m.index + m[0].length;
    const end = i + 1 < matches.length ? matches[i + 1]!.index : textIn.length;
    const body = textIn.slice(start, end).trim();
    if (/^【\s*統合所見/.test(m[0])) out.overall = body;
    else out.lesions.push({ heading: m[0], body });
  });
  return out;
}
