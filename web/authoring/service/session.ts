// session.json: the last patient and their past reports, kept across runs so a new day's work
// can continue where the last one ended. It is the signed-in doctor's own: each write records
// whose it is (`lastUserId`), and a read gives another doctor (or a file that names nobody)
// nothing. Both functions reject on a failed read or write; the callers decide whether that
// matters (most ignore it).
import { isRecord, shell, useAuthStore, type PastReport, type Patient } from '../../platform';

export const SESSION_FILE = 'session.json';

export type LastSession = {
  lastPatient: Patient | null;
  lastPastReports: PastReport[];
};

const signedInUserId = (): string | null => useAuthStore.getState().user?.id ?? null;

export async function readLastSession(): Promise<LastSession> {
  const store = await shell.loadStore(SESSION_FILE);
  const owner = await store.get<unknown>('lastUserId');
  const user = signedInUserId();
  if (user === null || owner !== user) return { lastPatient: null, lastPastReports: [] };
  const patient = await store.get<unknown>('lastPatient');
  const reports = await store.get<unknown>('lastPastReports');
  return {
    lastPatient: isRecord(patient) ? (patient as Patient) : null,
    lastPastReports: Array.isArray(reports) ? (reports.filter(isRecord) as unknown as PastReport[]) : [],
  };
}

/** The keys with the signed-in doctor as their owner, then one save (null: no patient). */
export async function writeLastSession(patient: Patient | null, pastReports: readonly PastReport[]): Promise<void> {
  const user = signedInUserId();
  // Without a doctor there is no one to keep it for.
  if (user === null) return;
  const store = await shell.loadStore(SESSION_FILE);
  await store.set('lastUserId', user);
  await store.set('lastPatient', patient);
  await store.set('lastPastReports', [...pastReports]);
  await store.save();
}
