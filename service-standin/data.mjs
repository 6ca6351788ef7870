// Seeded data of the stand-in. Every server instance gets its own copy, so tests that
// start their own stand-in never see each other's changes.
import { createSigner } from './auth.mjs';
import { seedDoctorTemplates } from './report-data.mjs';

/** The fixed two-step code of the demo accounts (the stand-in sends no e-mail). */
export const DEMO_CODE = '123456';
export const DEMO_PASSWORD = 'velquist-demo';

const FLAGS_ALL_ON = Object.freeze({
  consult_enabled: true,
  key_image_findings_enabled: true,
  search_qa_enabled: true,
  aggregation_enabled: true,
  clinical_assessment_enabled: true,
  negative_findings_enabled: true,
  template_generation_enabled: true,
  followup_lesion_enabled: false,
  checkup_mode_enabled: true,
  emergency_mode_enabled: true,
  tnm_reference_enabled: true,
  interim_comment_enabled: false,
});

/**
 * Accounts that exist from the start. Placeholder people only.
 * `two_factor`: sign-in asks for the code; `active`: false refuses sign-in;
 * `monthly_quota`: consultation questions per month.
 */
export const SEED_USERS = Object.freeze([
  Object.freeze({
    user_id: 'u-0001',
    email: 'doctor@example.test',
    password: DEMO_PASSWORD,
    name: '検証 太郎',
    role: 'doctor',
    hospital_id: 'h-0001',
    hospital_name: '検証総合病院',
    is_super_admin: false,
    two_factor: true,
    active: true,
    monthly_quota: 50,
    ...FLAGS_ALL_ON,
  }),
  Object.freeze({
    user_id: 'u-0002',
    email: 'direct@example.test',
    password: DEMO_PASSWORD,
    name: '検証 花子',
    role: 'doctor',
    hospital_id: 'h-0001',
    hospital_name: '検証総合病院',
    is_super_admin: false,
    two_factor: false,
    active: true,
    monthly_quota: 3,
    consult_enabled: false,
  }),
  Object.freeze({
    user_id: 'u-0003',
    email: 'disabled@example.test',
    password: DEMO_PASSWORD,
    name: '検証 次郎',
    role: 'doctor',
    hospital_id: 'h-0001',
    hospital_name: '検証総合病院',
    is_super_admin: false,
    two_factor: false,
    active: false,
    monthly_quota: 0,
  }),
  Object.freeze({
    user_id: 'u-0004',
    email: 'interim@example.test',
    password: DEMO_PASSWORD,
    name: '検証 三郎',
    role: 'doctor',
    hospital_id: 'h-0001',
    hospital_name: '検証総合病院',
    is_super_admin: false,
    two_factor: false,
    active: true,
    monthly_quota: 3,
    ...FLAGS_ALL_ON,
    interim_comment_enabled: true,
    // The aggregation's report draft lets an interim draft be copied with a warning.
    draft_export_policy: 'warn',
  }),
]);

/**
 * @typedef {object} StandinState
 * @property {Array<Record<string, any>>} users
 * @property {Array<{method: string, path: string, at: number, status?: number, auth?: 'valid' | 'invalid' | 'none', endedAt?: number}>} requests every request seen, oldest first (`endedAt`: when its answer ended or the client closed it)
 * @property {Map<string, {userId: string, exp: number}>} sessions issued tokens by id (`jti`)
 * @property {Map<string, {userId: string, exp: number, attempts: number}>} pending sign-ins waiting for their code, by session token
 * @property {Map<string, number>} failedLogins failed passwords per e-mail (lower case)
 * @property {Map<string, {userId: string, messages: number}>} consultSessions
 * @property {Array<{email: string, name: string, at: number}>} passwordResets
 * @property {Map<string, import('./routes-boilerplate.mjs').Library>} boilerplate each user's folders and templates, by user id (seeded on first use)
 * @property {number} tokenTtlSeconds lifetime of issued tokens
 * @property {boolean} hangSessionCheck `/api/auth/me` takes requests and never answers them
 * @property {boolean} noReportStreams the two streamed report rows answer 404 (a service without streaming)
 * @property {boolean} splitStreamChunks event streams cut their chunks inside multi-byte characters
 * @property {'error' | 'no-complete' | 'stall' | 'one-token' | 'half-line' | 'partial' | 'unavailable' | null} reportStreamFault what goes wrong in the streamed report rows, if anything
 * @property {boolean} draftKeepsTypos generations leave typing errors in the text (their corrections still propose them)
 * @property {boolean} brokenBoilerplateTree each library is seeded with a folder loop and an orphan folder
 * @property {number} streamTokens above 0: the generation stream sends exactly this many tokens, back to back
 * @property {number} streamRate above 0 (with `streamTokens`): those tokens are sent at this many per second instead
 * @property {Array<{tokens: number, length: number, rate: number, firstTokenAt: number, lastTokenAt: number, endedAt: number, complete: boolean}>} streamTimings
 *   the full-speed generation streams: tokens sent, their text's length (UTF-16 units) and when (epoch ms with the fraction)
 * @property {404 | 500 | null} candidateStreamFault the streamed candidate row answers this status (the program falls back to the plain row)
 * @property {Set<string>} [candidateCache] candidate requests already answered whole, by user, purpose and template
 * @property {boolean} failCheckupAi the three checkup aggregation rows answer 503 (a service that is down)
 * @property {ReturnType<typeof import('./auth.mjs').createSigner>} signer signs this server's tokens
 * @property {Map<string, Record<string, any>>} reports drafts and finalised reports by id, each with its `owner_user_id`
 * @property {Array<Record<string, any>>} doctorTemplates the facility's and every account's own templates
 * @property {number} nextId counter behind the ids of new reports and templates
 * @property {Array<import('./bodies.mjs').RecordedBody>} bodies what the report endpoints were sent, oldest first
 * @property {number} bodySeq the last recorded body's number
 * @property {Map<string, {released: Promise<unknown>, release: () => void}>} holds paths whose requests wait (test control)
 */

/**
 * @param {{tokenTtlSeconds?: number, hangSessionCheck?: boolean, noReportStreams?: boolean, splitStreamChunks?: boolean,
 *   reportStreamFault?: 'error' | 'no-complete' | 'stall' | 'one-token' | 'half-line' | 'partial' | 'unavailable' | null, brokenBoilerplateTree?: boolean, streamTokens?: number,
 *   streamRate?: number, candidateStreamFault?: 404 | 500 | null, failCheckupAi?: boolean}} [options]
 * @returns {StandinState} a fresh, mutable copy of the seed
 */
export function createState({
  tokenTtlSeconds = 12 * 3600,
  hangSessionCheck = false,
  noReportStreams = false,
  splitStreamChunks = false,
  reportStreamFault = null,
  brokenBoilerplateTree = false,
  streamTokens = 0,
  streamRate = 0,
  candidateStreamFault = null,
  failCheckupAi = false,
} = {}) {
  return {
    users: SEED_USERS.map((u) => ({ ...u, consult_used: 0 })),
    requests: [],
    sessions: new Map(),
    pending: new Map(),
    failedLogins: new Map(),
    consultSessions: new Map(),
    passwordResets: [],
    holds: new Map(),
    boilerplate: new Map(),
    tokenTtlSeconds,
    hangSessionCheck,
    noReportStreams,
    splitStreamChunks,
    reportStreamFault,
    draftKeepsTypos: false,
    brokenBoilerplateTree,
    streamTokens,
    streamRate,
    streamTimings: [],
    candidateStreamFault,
    failCheckupAi,
    signer: createSigner(),
    reports: new Map(),
    doctorTemplates: seedDoctorTemplates(),
    nextId: 1,
    bodies: [],
    bodySeq: 0,
  };
}
