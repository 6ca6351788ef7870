// Seeded data of the stand-in. Every server instance gets its own copy, so tests that
// start their own stand-in never see each other's changes.

/** Accounts that exist from the start. Placeholder people only. */
export const SEED_USERS = Object.freeze([
  Object.freeze({
    user_id: 'u-0001',
    email: 'doctor@example.test',
    password: 'velquist-demo',
    name: '検証 太郎',
    role: 'doctor',
    hospital_id: 'h-0001',
    hospital_name: '検証総合病院',
    is_super_admin: false,
  }),
]);

/**
 * @typedef {object} StandinState
 * @property {Array<Record<string, any>>} users
 * @property {Array<{method: string, path: string, at: number}>} requests every request seen, oldest first
 */

/** @returns {StandinState} a fresh, mutable copy of the seed */
export function createState() {
  return {
    users: SEED_USERS.map((u) => ({ ...u })),
    requests: [],
  };
}
