// The boilerplate library's service calls: folders, templates, their order, and templates
// written by the service's language model. No state of its own; the callers show the errors.
import { apiDelete, apiGet, apiPatch, apiPost } from '../../platform';
import { loadList, type Loaded } from './loaded';

export interface BoilerplateFolder {
  id: string;
  name: string;
  /** null for a folder at the top level. */
  parent_id: string | null;
  /** Siblings are shown in ascending order. */
  sort_order: number;
}

export interface BoilerplateTemplate {
  id: string;
  title: string;
  /** The text inserted into a report. */
  body: string;
  modality: string | null;
  /** A global key combination such as "Ctrl+Alt+K"; empty or absent for none. */
  shortcut?: string | null;
  folder_id: string;
}

/** What deleting a folder would take with it. */
export interface FolderDeleteImpact {
  subfolder_count: number;
  template_count: number;
}

/** A template as the generation and revision calls write it (`tags` are not used). */
export interface GeneratedTemplate {
  title: string;
  body: string;
  modality?: string | null;
  tags?: string[];
}

export interface TemplateSuggestion {
  title: string;
  modality?: string | null;
}

export interface BatchResult {
  created: unknown[];
  failed: unknown[];
}

export interface BoilerplateMessage {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export type FolderChanges = { name: string } | { parent_id: string | null };

export type TemplateChanges = Partial<Pick<BoilerplateTemplate, 'title' | 'body' | 'modality' | 'shortcut' | 'folder_id'>>;

const BASE = '/api/boilerplate';
// Ids go into the path as one segment each: an id with "/", "?" or "#" must not reach
// another endpoint.
const folderPath = (id: string) => `${BASE}/folders/${encodeURIComponent(id)}`;
const templatePath = (id: string) => `${BASE}/templates/${encodeURIComponent(id)}`;
const orNull = (modality: string | null | undefined) => (modality ? modality : null);
// A call that creates something is not repeated after a network failure: the first attempt
// may have reached the service, and a second would file a duplicate.
const ONCE = { retry: false } as const;
// The service writes a whole batch in one request and needs up to about three minutes for it;
// the usual 30 s would abort a batch that is still being written (and it is never retried).
export const BATCH_TIMEOUT_MS = 240_000;

export const fetchFolders = (): Promise<Loaded<BoilerplateFolder[]>> => loadList(() => apiGet(`${BASE}/folders`));

export const createFolder = (name: string, parentId?: string | null): Promise<BoilerplateFolder> =>
  apiPost<BoilerplateFolder>(`${BASE}/folders`, { name, parent_id: parentId ?? null }, ONCE);

export const fetchFolderDeleteImpact = (folderId: string): Promise<FolderDeleteImpact> =>
  apiGet<FolderDeleteImpact>(`${folderPath(folderId)}/delete-impact`);

export async function deleteFolder(folderId: string): Promise<void> {
  await apiDelete(folderPath(folderId));
}

/** `{parent_id: ""}` moves the folder to the top level. The answer is the service's. */
export const updateFolder = (folderId: string, changes: FolderChanges): Promise<unknown> =>
  apiPatch(folderPath(folderId), changes);

export async function reorderFolders(folderIds: string[]): Promise<void> {
  await apiPost(`${BASE}/folders/reorder`, { folder_ids: folderIds });
}

export async function reorderTemplates(templateIds: string[]): Promise<void> {
  await apiPost(`${BASE}/templates/reorder`, { template_ids: templateIds });
}

/** Templates of a folder, or found by `q` across all folders. */
export function fetchTemplates(filter: { folder_id?: string; modality?: string; q?: string } = {}): Promise<Loaded<BoilerplateTemplate[]>> {
  const query = new URLSearchParams();
  for (const key of ['folder_id', 'modality', 'q'] as const) {
    const value = filter[key];
    if (value) query.append(key, value);
  }
  const search = query.toString();
  return loadList(() => apiGet(`${BASE}/templates${search ? `?${search}` : ''}`));
}

export const createTemplate = (template: {
  folder_id: string;
  title: string;
  body: string;
  modality?: string | null;
}): Promise<BoilerplateTemplate> =>
  apiPost<BoilerplateTemplate>(
    `${BASE}/templates`,
    { folder_id: template.folder_id, title: template.title, body: template.body, modality: orNull(template.modality), tags: [] },
    ONCE,
  );

/** An empty `shortcut` removes the shortcut. The answer is the updated template. */
export const updateTemplate = (templateId: string, changes: TemplateChanges): Promise<BoilerplateTemplate> =>
  apiPatch<BoilerplateTemplate>(templatePath(templateId), changes);

export const fetchTemplatesWithShortcuts = (): Promise<Loaded<BoilerplateTemplate[]>> =>
  loadList(() => apiGet(`${BASE}/templates/with-shortcuts`));

export async function deleteTemplate(templateId: string): Promise<void> {
  await apiDelete(templatePath(templateId));
}

export const generateTemplate = (request: { description: string; modality?: string | null }): Promise<GeneratedTemplate> =>
  apiPost<GeneratedTemplate>(`${BASE}/generate`, { description: request.description, modality: orNull(request.modality) });

/** `messages` is the conversation so far; the instruction travels only in its own field. */
export const reviseTemplate = (request: {
  messages: BoilerplateMessage[];
  instruction: string;
  modality?: string | null;
}): Promise<GeneratedTemplate> =>
  apiPost<GeneratedTemplate>(`${BASE}/generate/revise`, {
    messages: request.messages,
    instruction: request.instruction,
    modality: orNull(request.modality),
  });

/** Titles the service proposes for a folder (12 unless told). An answer that is no list proposes none. */
export async function generateSuggestions(request: {
  folder_name: string;
  modality?: string | null;
  count?: number;
}): Promise<TemplateSuggestion[]> {
  const answer = await apiPost<unknown>(`${BASE}/generate-suggestions`, {
    folder_name: request.folder_name,
    modality: orNull(request.modality),
    count: request.count ?? 12,
  });
  return Array.isArray(answer) ? (answer as TemplateSuggestion[]) : [];
}

/** Writes and files one template per title. Lists the answer lacks count as empty. */
export async function generateBatch(request: {
  folder_id: string;
  items: string[];
  modality?: string | null;
}): Promise<BatchResult> {
  const answer = await apiPost<Partial<BatchResult> | null>(
    `${BASE}/generate-batch`,
    { folder_id: request.folder_id, items: request.items, modality: orNull(request.modality) },
    { ...ONCE, timeoutMs: BATCH_TIMEOUT_MS },
  );
  const list = (v: unknown) => (Array.isArray(v) ? v : []);
  return { created: list(answer?.created), failed: list(answer?.failed) };
}
