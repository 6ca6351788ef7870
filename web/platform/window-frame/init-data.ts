// The record a window is opened with: "#<label>?d=" + encodeURIComponent(JSON).
import type { Patient, PastReport } from '../app-store/records';
import { useAuthStore } from '../auth/auth-store';
import type { User } from '../auth/user';
import { invoke, type WindowOpenerCommand } from '../shell';
import { isRecord, str } from '../wire/wire';

/**
 * What the main window hands a panel or tool window. Every key is optional to the reader: each
 * window takes the fields it uses and an empty value for what is missing, and checks the type of
 * what it takes (the record comes from another window's state, unchecked).
 */
export interface PanelInitData {
  /** The session, taken over by every window but the hints panel. */
  token?: string | null;
  user?: User | null;
  /** The main window's patient; from the editor the negative-findings panel gets three fields only. */
  patient?: Partial<Patient> | null;
  examPurpose?: string;
  /** Left out when no structured template is selected. */
  examTemplateId?: string;
  modality?: string;
  currentFindings?: string;
  subMode?: string;
  pastReports?: PastReport[];
  isCheckMode?: boolean;
  diseaseName?: string;
  trigger?: string;
  [field: string]: unknown;
}

/** The hints panel's own record; it carries no session. */
export interface HintsPanelInitData {
  summary: string;
  readingPoints: string;
  fullText: string;
  patientName: string;
  pastReportCount: number;
  /** The analysis' structured form; left out when its JSON is too long for a window address. */
  structuredData: Record<string, unknown> | null;
}

/** A structured analysis this long as JSON (or longer) stays out of the hints panel's address. */
export const HINTS_STRUCTURED_LIMIT = 20_000;

/** The init data of `hash` (default: this window's), or null when absent or unreadable. */
export function readInitData(hash: string = window.location.hash): PanelInitData | null {
  const m = /\?d=(.+)$/.exec(hash);
  if (!m) return null;
  try {
    const value = JSON.parse(decodeURIComponent(m[1]!)) as unknown;
    return isRecord(value) ? (value as PanelInitData) : null;
  } catch {
    return null;
  }
}

export const encodeInitData = (data: PanelInitData | HintsPanelInitData | Record<string, unknown>): string =>
  encodeURIComponent(JSON.stringify(data));

/** A text field of the record, or "" when it is missing or not a text. */
export const initText = (data: PanelInitData | null, key: string): string => str(data?.[key]);

/** The hints panel's record with the reader's defaults (`fullText` falls back to `hints`). */
export function readHintsInitData(hash?: string): HintsPanelInitData {
  const data = readInitData(hash);
  const fullText = initText(data, 'fullText') || initText(data, 'hints');
  const count = data?.pastReportCount;
  return {
    summary: initText(data, 'summary'),
    readingPoints: initText(data, 'readingPoints'),
    fullText,
    patientName: initText(data, 'patientName'),
    pastReportCount: typeof count === 'number' && Number.isFinite(count) ? count : 0,
    structuredData: isRecord(data?.structuredData) ? data.structuredData : null,
  };
}

/** The record the hints panel is opened with: no session, and no structured form that is too long. */
export function hintsInitData(fields: Omit<HintsPanelInitData, 'structuredData'> & { structuredData?: unknown }) {
  const { structuredData, ...rest } = fields;
  const json = structuredData === undefined || structuredData === null ? '' : JSON.stringify(structuredData);
  return json && json.length < HINTS_STRUCTURED_LIMIT ? { ...rest, structuredData } : rest;
}

async function openWith(command: WindowOpenerCommand, record: Record<string, unknown>): Promise<void> {
  try {
    await invoke(command, { initData: encodeInitData(record) });
  } catch {
    // Opening windows is best effort; nothing is shown for it.
  }
}

/** Opens a window with this window's session plus `fields`; a failure of the command is ignored. */
export async function openPanelWindow(command: WindowOpenerCommand, fields: Record<string, unknown> = {}): Promise<void> {
  const { token, user } = useAuthStore.getState();
  await openWith(command, { token, user, ...fields });
}

/** Opens the hints panel with its own record, which carries no session. */
export const openHintsPanel = (fields: Parameters<typeof hintsInitData>[0]): Promise<void> =>
  openWith('open_hints_panel', hintsInitData(fields));
