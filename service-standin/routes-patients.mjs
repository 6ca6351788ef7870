// The hospital system as the service relays it: patients, their past reports, the analysis of
// past reports, and what the integration can do.
import { requireUser } from './auth.mjs';
import { readRecordedObject, numberOrNull, textField } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';
import { SEED_PAST_REPORTS, SEED_PATIENTS } from './report-data.mjs';

const findPatient = (id) => SEED_PATIENTS.find((p) => p.id === id) ?? null;

/** The reports of a text as the program joins them ("\n---\n" between reports). */
export const splitPastReports = (text) =>
  text
    .split(/\n-{3,}\n/)
    .map((t) => t.trim())
    .filter((t) => t !== '');

const DATE = /(\d{4})[/.-](\d{1,2})[/.-](\d{1,2})/;

/** A fixed analysis built from the text: one timeline entry and one reading point per report. */
function hintsFor(body) {
  const reports = splitPastReports(body.past_reports_text);
  const who = body.name ? `${body.name}さん` : '患者';
  const items = reports.map((r, i) => {
    const d = DATE.exec(r);
    return {
      date: d ? `${d[1]}/${d[2].padStart(2, '0')}/${d[3].padStart(2, '0')}` : '',
      modality: /\bMRI?\b/.test(r) ? 'MRI' : /\bCT\b/.test(r) ? 'CT' : '',
      finding: r.split('\n')[0].slice(0, 60),
      isCurrent: false,
      chips: [{ label: r.includes('結節') ? '結節' : '所見', trend: i === 0 ? 'stable' : 'new' }],
    };
  });
  const summary = reports.length === 0 ? '過去レポートはありません。' : `${who}の過去レポート${reports.length}件を確認しました。`;
  const readingPoints = reports.some((r) => r.includes('結節')) ? '既知の結節の大きさの変化を確認してください。' : '前回との比較を行ってください。';
  return {
    summary,
    reading_points: readingPoints,
    analysis: `${summary}\n${readingPoints}`,
    structured_data: {
      summaryTimelines: [{ regionLabel: '全体', dotColor: '#0B1B3A', items }],
      readingPoints: [{ regionLabel: '全体', priority: reports.length > 0 ? 'watch' : 'stable', points: [{ priority: 'watch', text: readingPoints }] }],
    },
  };
}

/** @type {import('./routes.mjs').Route[]} */
export const patientRoutes = [
  {
    method: 'GET',
    path: '/api/patient/:id',
    handler({ req, res, params, state }) {
      requireUser(req, state);
      const patient = findPatient(params.id);
      if (!patient) throw new HttpError(404, `Patient not found: ${params.id}`);
      sendJson(res, 200, patient);
    },
  },
  {
    method: 'GET',
    path: '/api/patient/:id/reports',
    handler({ req, res, params, state }) {
      requireUser(req, state);
      if (!findPatient(params.id)) throw new HttpError(404, `Patient not found: ${params.id}`);
      sendJson(res, 200, SEED_PAST_REPORTS[params.id] ?? []);
    },
  },
  {
    method: 'POST',
    path: '/api/patient/past-report-hints',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const body = await readRecordedObject(req, state, user);
      textField(body, 'past_reports_text', '');
      if (body.name !== undefined) textField(body, 'name');
      if (body.gender !== undefined) textField(body, 'gender');
      numberOrNull(body, 'age');
      sendJson(res, 200, hintsFor({ ...body, past_reports_text: body.past_reports_text ?? '' }));
    },
  },
  {
    method: 'GET',
    path: '/api/integration/capabilities',
    handler({ req, res, state }) {
      requireUser(req, state);
      sendJson(res, 200, { has_api: true, has_ocr: true, adapter_type: 'standin', api_healthy: true });
    },
  },
];
