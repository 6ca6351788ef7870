// Checkup criteria and doctor templates. Templates are the facility's (owner level 2, seen by
// every account of the hospital) or an account's own (level 3, seen by that account only);
// each accepted save raises the version by one.
import { requireUser } from './auth.mjs';
import { isObject, readRecordedObject, textField } from './fields.mjs';
import { HttpError, sendJson } from './json.mjs';
import { FACILITY_CRITERIA, personalCriterion } from './report-data.mjs';

const visibleTo = (template, user) =>
  template.owner_level === 2 ? template.hospital_id === user.hospital_id : template.owner_user_id === user.user_id;

function findTemplate(state, user, id) {
  const template = state.doctorTemplates.find((t) => t.id === id && visibleTo(t, user));
  if (!template) throw new HttpError(404, `Template not found: ${id}`);
  return template;
}

/** The save body: {name, modality (optional), body (the template), owner_level 2 or 3 (default 3)}. */
function saveBody(body) {
  const name = textField(body, 'name').trim();
  if (name === '') throw new HttpError(422, 'Field "name" is required');
  const modality = body.modality === undefined ? '' : textField(body, 'modality');
  if (!isObject(body.body)) throw new HttpError(422, 'Field "body" must be an object');
  if (body.body.sections !== undefined && !Array.isArray(body.body.sections)) {
    throw new HttpError(422, 'Field "body.sections" must be a list');
  }
  const ownerLevel = body.owner_level === undefined ? 3 : body.owner_level;
  if (ownerLevel !== 2 && ownerLevel !== 3) throw new HttpError(422, 'Field "owner_level" must be 2 or 3');
  return { name, modality, body: structuredClone(body.body), owner_level: ownerLevel };
}

const summary = (t) => ({ id: t.id, display_name: t.name, modality: t.modality, version: t.version, owner_level: t.owner_level });

/** @type {import('./routes.mjs').Route[]} */
export const templateRoutes = [
  {
    method: 'GET',
    path: '/api/knowledge/checkup-criteria',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, [...FACILITY_CRITERIA, personalCriterion(user.user_id)]);
    },
  },
  {
    method: 'GET',
    path: '/api/doctor/templates',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, state.doctorTemplates.filter((t) => visibleTo(t, user)).map(summary));
    },
  },
  {
    method: 'GET',
    path: '/api/doctor/templates/:id/schema',
    handler({ req, res, params, state }) {
      const user = requireUser(req, state);
      const template = findTemplate(state, user, params.id);
      sendJson(res, 200, { schema: template.body, display_name: template.name });
    },
  },
  {
    method: 'POST',
    path: '/api/doctor/templates',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      const fields = saveBody(await readRecordedObject(req, state, user));
      const template = {
        id: `dt-${state.nextId++}`,
        ...fields,
        version: 1,
        owner_user_id: user.user_id,
        hospital_id: user.hospital_id,
      };
      state.doctorTemplates.push(template);
      sendJson(res, 201, { id: template.id, version: template.version });
    },
  },
  {
    method: 'PUT',
    path: '/api/doctor/templates/:id',
    async handler({ req, res, params, state }) {
      const user = requireUser(req, state);
      const template = findTemplate(state, user, params.id);
      const fields = saveBody(await readRecordedObject(req, state, user));
      Object.assign(template, fields, { version: template.version + 1 });
      // Moving a template between the facility and the account keeps it visible to its saver.
      if (fields.owner_level === 3) template.owner_user_id = user.user_id;
      sendJson(res, 200, { version: template.version });
    },
  },
];
