// Records shared by the chat, the patient intake and the panels. Report authoring's own
// records (drafts, proofreading, templates) are only held here, so they stay opaque.

export interface ReportDraft {
  raw?: string;
  findings?: string;
  impression?: string;
  judgmentBasis?: string;
  [key: string]: unknown;
}

/** Records of report authoring that the store and messages carry without reading them. */
export type AuthoringRecord = Record<string, unknown>;

export type ScreenshotCategory = 'auto' | 'patient_info' | 'exam_purpose' | 'past_report';

export interface Patient {
  id?: string;
  name?: string;
  birthDate?: string;
  gender?: string;
  studyDate?: string;
  modality?: string;
  bodyPart?: string;
  requestingDept?: string;
  requestingDoctor?: string;
  clinicalInfo?: string;
  age?: number;
}

export interface PastReport {
  reportDate: string;
  dateSource?: 'ocr' | 'manual';
  findings: string;
  impression: string;
  author?: string;
  modality?: string;
  bodyPart?: string;
  source: 'ocr' | 'manual';
}

export interface SessionReportEntry {
  patientName: string;
  patientId: string;
  subMode: string;
  startTime: number;
  endTime: number;
}

export interface ChatChoice {
  id: string;
  label: string;
  icon?: string;
  action: string;
}

export interface SubmodeCard {
  id: string;
  icon: string;
  title: string;
  tag: string;
  desc: string;
  color: string;
}

export interface ChatMessage {
  id: string;
  role: 'agent' | 'doctor';
  content: string;
  timestamp: number;
  categorySelect?: { selected?: ScreenshotCategory; cancelled?: boolean };
  submodeCards?: SubmodeCard[];
  selectedSubmode?: string;
  criteriaSelect?: {
    items: { id: string; title: string; ownerLevel: string }[];
    selectedId?: string | null;
    confirmed?: boolean;
  };
  templateSelect?: { templates: AuthoringRecord[]; selectedId?: string | null; confirmed?: boolean };
  structuredForm?: {
    schema: AuthoringRecord;
    findings: Record<string, string | number | string[]>;
    freeText: string;
    confirmed?: boolean;
  };
  patientForm?: {
    patient: Patient;
    pastReports: PastReport[];
    confirmed?: boolean;
    processing?: boolean;
    screenshots?: string[];
    ocrCategory?: ScreenshotCategory;
  };
  proofread?: AuthoringRecord;
  proofreadEditable?: boolean;
  proofreadApplied?: boolean;
  /** Ids of the listed issues the doctor unticked; every other one is ticked. */
  proofreadUnticked?: string[];
  reportDraft?: ReportDraft;
  draftEditable?: boolean;
  streaming?: boolean;
  styleManualChanges?: AuthoringRecord[];
  styleManualApplied?: boolean;
  clinicalAssessmentLoading?: boolean;
  clinicalAssessment?: AuthoringRecord;
  boilerplateSave?: { reportText: string; folders: AuthoringRecord[]; saved?: boolean };
  copyableSections?: { label: string; text: string }[];
  /** Check categories that gave no answer, named on the final report the check ended on. */
  uncheckedCategories?: string[];
  transferSuccess?: boolean;
  /** Why the last transfer failed, as the doctor reads it; the button stays for another try. */
  transferError?: string;
  choices?: ChatChoice[];
  selectedChoice?: string;
}

/** A message as a saved draft's `chat_messages` holds it. */
export interface WireChatMessage {
  id: string;
  role: 'doctor' | 'ai';
  content: string;
  timestamp: number;
}

let msgCounter = 0;

/** "msg-<ms>-<n>": the counter belongs to the page, so ids differ within one millisecond. */
export function createMsgId(): string {
  msgCounter += 1;
  return `msg-${Date.now()}-${msgCounter}`;
}

export function chatMessagesToWire(messages: readonly ChatMessage[]): WireChatMessage[] {
  return messages.map((m) => ({
    id: m.id,
    role: m.role === 'doctor' ? 'doctor' : 'ai',
    content: m.content,
    timestamp: m.timestamp,
  }));
}

/** Reads a saved list back; anything that is not a list gives no messages. */
export function chatMessagesFromWire(value: unknown): ChatMessage[] {
  if (!Array.isArray(value)) return [];
  const now = Date.now();
  return value.map((entry: unknown, index) => {
    const e = (typeof entry === 'object' && entry !== null ? entry : {}) as Record<string, unknown>;
    return {
      id: typeof e.id === 'string' ? e.id : createMsgId(),
      role: e.role === 'doctor' ? 'doctor' : 'agent',
      content: typeof e.content === 'string' ? e.content : '',
      timestamp: typeof e.timestamp === 'number' ? e.timestamp : now + index,
    };
  });
}
