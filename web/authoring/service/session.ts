// session.json: the last patient and their past reports, kept across runs so a new day's work
// can continue where the last one ended. Both functions reject on a failed read or write; the
// callers decide whether that matters (most ignore it).
import { shell, type PastReport, type Patient } from '../../platform';
import { isObject } from './wire';

export const SESSION_FILE = 'session.json';

export type LastSession = {
  lastPatient: Patient | null;
  lastPastReports: PastReport[];
};

export async function readLastSession(): Promise<LastSession> {
  const store = await shell.loadStore(SESSION_FILE);
  const patient = await store.get<unknown>('lastPatient');
  const reports = await store.get<unknown>('lastPastReports');
  return {
    lastPatient: isObject(patient) ? (patient as Patient) : null,
    lastPastReports: Array.isArray(reports) ? (reports.filter(isObject) as unknown as PastReport[]) : [],
  };
}

/** Both keys, then one save. */
export async function writeLastSession(patient: Patient, pastReports: readonly PastReport[]): Promise<void> {
  const store = await shell.loadStore(SESSION_FILE);
  await store.set('lastPatient', patient);
  await store.set('lastPastReports', [...pastReports]);
  await store.save();
}
