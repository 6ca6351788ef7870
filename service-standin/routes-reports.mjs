// Drafts, finalised reports and the account's queue. Every report belongs to the account that
// saved it; another account's id answers 404, as an unknown one does.
import { requireUser } from './auth.mjs';
import { isObject, listField, nowIso, oneOf, readRecordedObject, textField, textOrNull } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';

const REPORT_TYPES = ['standard', 'checkup', 'emergency'];

function ownReport(state, user, id) {
  const report = state.reports.get(id);
  if (!report || report.owner_user_id !== user.user_id) throw new HttpError(404, `Report not found: ${id}`);
  return report;
}

/** The first line of the findings (else the report text), for the queue's one-line summary. */
const summaryOf = (r) => (r.findings_text || r.report_text || '').split('\n').find((l) => l.trim() !== '')?.trim().slice(0, 80) ?? '';

function queueItem(r) {
  return {
    id: r.id,
    patient_name: r.patient_name,
    patient_id: r.patient_id,
    status: r.status,
    report_type: r.report_type,
    updated_at: r.updated_at,
    ...(r.draft_source ? { draft_source: r.draft_source } : {}),
    part_display: r.part_label || r.part || '',
    part: r.part,
    summary: summaryOf(r),
  };
}

function storedReport(r) {
  return {
    id: r.id,
    report_type: r.report_type,
    report_mode: r.report_mode,
    criteria_source_id: r.criteria_source_id,
    patient_id: r.patient_id,
    patient_name: r.patient_name,
    exam_purpose: r.exam_purpose,
    findings_text: r.findings_text,
    conclusion_text: r.conclusion_text,
    ai_draft: r.ai_draft,
    chat_messages: r.chat_messages,
    draft_source: r.draft_source,
    status: r.status,
    updated_at: r.updated_at,
  };
}

function draftFields(body) {
  const messages = body.chat_messages === undefined ? [] : listField(body, 'chat_messages');
  for (const m of messages) {
    if (!isObject(m) || typeof m.content !== 'string' || (m.role !== 'doctor' && m.role !== 'ai')) {
      throw new HttpError(422, 'Field "chat_messages" must hold {id, role: "doctor" | "ai", content, timestamp}');
    }
  }
  if (body.client_metadata !== undefined && !isObject(body.client_metadata)) {
    throw new HttpError(422, 'Field "client_metadata" must be an object');
  }
  return {
    patient_id: textField(body, 'patient_id'),
    patient_name: textField(body, 'patient_name'),
    part: textField(body, 'part', ''),
    part_label: textField(body, 'part_label', ''),
    findings_text: textField(body, 'findings_text'),
    conclusion_text: textField(body, 'conclusion_text'),
    exam_purpose: textField(body, 'exam_purpose', ''),
    ai_draft: textField(body, 'ai_draft', ''),
    status: oneOf(body, 'status', ['draft'], 'draft'),
    report_type: oneOf(body, 'report_type', REPORT_TYPES, 'standard'),
    report_mode: oneOf(body, 'report_mode', ['create', 'check'], 'create'),
    draft_source: body.draft_source === undefined ? '' : oneOf(body, 'draft_source', ['desktop_chat', 'desktop_editor', 'web']),
    chat_messages: messages,
    criteria_source_id: textOrNull(body, 'criteria_source_id'),
  };
}

function finalizeFields(body) {
  const reportText = textField(body, 'report_text');
  if (reportText.trim() === '') throw new HttpError(422, 'Field "report_text" is required');
  const results = body.assessment_results === undefined ? [] : listField(body, 'assessment_results');
  if (body.assessment_rag_used !== undefined && typeof body.assessment_rag_used !== 'boolean') {
    throw new HttpError(422, 'Field "assessment_rag_used" must be true or false');
  }
  return {
    report_text: reportText,
    patient_id: textField(body, 'patient_id', ''),
    patient_name: textField(body, 'patient_name', ''),
    part: textField(body, 'part', ''),
    part_label: textField(body, 'part_label', ''),
    exam_purpose: textField(body, 'exam_purpose', ''),
    criteria_source_id: textOrNull(body, 'criteria_source_id'),
    report_mode: oneOf(body, 'report_mode', ['create'], 'create'),
    report_type: oneOf(body, 'report_type', REPORT_TYPES, 'standard'),
    assessment_results: results,
    assessment_rag_used: body.assessment_rag_used ?? true,
  };
}

/** @type {import('./routes.mjs').Route[]} */
export const reportRoutes = [
  {
    // What the stand-in holds, for end-to-end tests that compare a pasted report with the
    // service's copy: every report in the order it was last saved, with its finalised text.
    method: 'GET',
    path: '/__standin/reports',
    handler({ res, state }) {
      const all = [...state.reports.values()].sort((a, b) => a.seq - b.seq);
      sendJson(res, 200, all.map((r) => ({ id: r.id, status: r.status, report_type: r.report_type, report_text: r.report_text ?? null, ai_draft: r.ai_draft })));
    },
  },
  {
    method: 'GET',
    path: '/api/reports/my-queue',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      const own = [...state.reports.values()].filter((r) => r.owner_user_id === user.user_id);
      // Newest change first; the order of saving breaks ties within one millisecond.
      own.sort((a, b) => b.updated_at.localeCompare(a.updated_at) || b.seq - a.seq);
      sendJson(res, 200, { items: own.map(queueItem) });
    },
  },
  {
    method: 'POST',
    path: '/api/reports/draft',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const body = await readRecordedObject(req, state, user);
      const fields = draftFields(body);
      let report;
      if (body.report_id !== undefined) {
        report = ownReport(state, user, textField(body, 'report_id'));
        if (report.status === 'finalized') throw new HttpError(409, 'Report is already finalized');
        Object.assign(report, fields);
      } else {
        report = { id: `rep-${state.nextId++}`, owner_user_id: user.user_id, ...fields };
        state.reports.set(report.id, report);
      }
      report.updated_at = nowIso();
      report.seq = state.nextId++;
      sendJson(res, 200, { report_id: report.id, updated_at: report.updated_at });
    },
  },
  {
    method: 'GET',
    path: '/api/reports/:id',
    handler({ req, res, params, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, storedReport(ownReport(state, user, params.id)));
    },
  },
  {
    method: 'POST',
    path: '/api/report/finalize',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const body = await readRecordedObject(req, state, user);
      const fields = finalizeFields(body);
      const draftId = textOrNull(body, 'draft_report_id');
      // The draft it came from becomes the finalised report; without one (null or "") a new
      // report is recorded.
      let report = draftId ? ownReport(state, user, draftId) : null;
      if (report?.status === 'finalized') throw new HttpError(409, 'Report is already finalized');
      if (!report) {
        report = { id: `rep-${state.nextId++}`, owner_user_id: user.user_id, draft_source: '', findings_text: '', conclusion_text: '', ai_draft: '', chat_messages: [] };
        state.reports.set(report.id, report);
      }
      Object.assign(report, fields, { status: 'finalized', updated_at: nowIso(), seq: state.nextId++ });
      sendJson(res, 200, { report_id: report.id });
    },
  },
];
