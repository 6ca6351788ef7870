// The doctor's structured report templates on the service: the list, one schema, create and
// update. A module of its own, so that the template editor's window loads these calls alone.
import { isRecord, str, apiGet, apiPost, apiPut } from '../../platform';
import { normaliseDoctorTemplate, type DoctorTemplateSaveRequest } from '../../panels/template-schema';
import type { DoctorTemplateSchemaAnswer, DoctorTemplateSummary } from './records';
import { ONCE, idText, listOf, pathSegment, type Json } from './wire';

/** A list entry; the id is kept as text, since it goes into paths. */
function toDoctorTemplateSummary(t: Json): DoctorTemplateSummary & { id: string; version: number } {
  const summary: DoctorTemplateSummary & { id: string; version: number } = {
    id: idText(t.id),
    display_name: str(t.display_name),
    version: typeof t.version === 'number' && Number.isFinite(t.version) ? t.version : 1,
    owner_level: typeof t.owner_level === 'number' && Number.isFinite(t.owner_level) ? t.owner_level : 3,
  };
  if (typeof t.modality === 'string') summary.modality = t.modality;
  return summary;
}

export async function fetchDoctorTemplates(): Promise<DoctorTemplateSummary[]> {
  return listOf(await apiGet('/api/doctor/templates')).map(toDoctorTemplateSummary);
}

export async function fetchDoctorTemplateSchema(id: string): Promise<DoctorTemplateSchemaAnswer> {
  const answer = await apiGet(`/api/doctor/templates/${pathSegment(id)}/schema`);
  const a = isRecord(answer) ? answer : {};
  // Read into the template's normal form, so every caller gets sections and items it can walk.
  const display_name = str(a.display_name);
  return { schema: isRecord(a.schema) ? normaliseDoctorTemplate(a.schema, display_name) : null, display_name };
}

/** Not retried: a second attempt after a lost answer would create a second template. */
export async function createDoctorTemplate(body: DoctorTemplateSaveRequest): Promise<{ id: string; version: number }> {
  const a = await apiPost('/api/doctor/templates', body, ONCE);
  const r = isRecord(a) ? a : {};
  return { id: idText(r.id), version: typeof r.version === 'number' ? r.version : 1 };
}

/** Not retried either: each accepted save raises the template's version. */
export async function updateDoctorTemplate(id: string, body: DoctorTemplateSaveRequest): Promise<{ version: number }> {
  const a = await apiPut(`/api/doctor/templates/${pathSegment(id)}`, body, ONCE);
  const r = isRecord(a) ? a : {};
  return { version: typeof r.version === 'number' ? r.version : 1 };
}
