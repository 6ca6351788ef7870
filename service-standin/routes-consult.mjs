// The consultation: configuration and one answer per question (camelCase keys).
import { randomId, requireUser } from './auth.mjs';
import { HttpError, sendJson } from './json.mjs';
import { readObject, requireText } from './routes-auth.mjs';

const MODEL = 'standin-consult-1';

function resetsAt() {
  const now = new Date();
  return new Date(Date.UTC(now.getUTCFullYear(), now.getUTCMonth() + 1, 1)).toISOString();
}

/** @type {import('./routes.mjs').Route[]} */
export const consultRoutes = [
  {
    method: 'GET',
    path: '/api/consult/config',
    handler({ req, res, state }) {
      const user = requireUser(req, state);
      sendJson(res, 200, {
        enabled: user.consult_enabled === true,
        systemPrompt: '放射線科医の診断相談に答えるアシスタントです。',
        model: MODEL,
        maxOutputTokens: 2048,
        monthlyQuota: user.monthly_quota,
        remainingQuota: Math.max(0, user.monthly_quota - user.consult_used),
      });
    },
  },
  {
    method: 'POST',
    path: '/api/consult/message',
    async handler({ req, res, state }) {
      const user = requireUser(req, state);
      if (!user.consult_enabled) throw new HttpError(403, 'Consultation is not enabled for this account');
      const body = await readObject(req);
      const message = requireText(body, 'message');
      const given = body.sessionId;
      if (given !== null && given !== undefined && typeof given !== 'string') {
        throw new HttpError(422, 'Field "sessionId" must be a text or null');
      }
      if (user.consult_used >= user.monthly_quota) throw new HttpError(429, 'rate_limit: monthly quota exhausted');
      let sessionId = typeof given === 'string' ? given : null;
      const known = sessionId ? state.consultSessions.get(sessionId) : null;
      if (!known || known.userId !== user.user_id) {
        sessionId = `cs-${randomId(12)}`;
        state.consultSessions.set(sessionId, { userId: user.user_id, messages: 0 });
      }
      state.consultSessions.get(sessionId).messages += 1;
      user.consult_used += 1;
      sendJson(res, 200, {
        response: `ご質問「${message.slice(0, 200)}」について: これはローカルの代替サービスによる定型の回答です。`,
        sessionId,
        quota: {
          limit: user.monthly_quota,
          remaining: Math.max(0, user.monthly_quota - user.consult_used),
          resetsAt: resetsAt(),
        },
      });
    },
  },
];
