// The side panels the chat opens, each with the init data it reads from the current stores.
import { openPanelWindow, useAppStore, useAuthStore } from '../../../platform';

const patientOrNull = () => useAppStore.getState().patient ?? null;
const purpose = () => useAppStore.getState().patient?.clinicalInfo || '';

/** `templateId`: the template chosen in the editor's header, if any. */
export function openCandidatePanel(templateId: string | null): Promise<void> {
  const { findingsInput } = useAppStore.getState();
  return openPanelWindow('open_candidate_panel', {
    patient: patientOrNull(),
    examPurpose: purpose() || findingsInput || '',
    // Left out of the JSON when no template is chosen.
    examTemplateId: templateId || undefined,
  });
}

export const openBoilerplatePanel = (): Promise<void> => openPanelWindow('open_boilerplate_panel');

export const openTnmPanel = (): Promise<void> => openPanelWindow('open_tnm_ref_panel');

/** Nothing without a session: the panel would only show its sign-in failure. */
export async function openNegativeFindingsPanel(inputText: string): Promise<void> {
  if (!useAuthStore.getState().token) return;
  const { findingsInput, subMode } = useAppStore.getState();
  await openPanelWindow('open_negative_findings_panel', {
    patient: patientOrNull(),
    examPurpose: purpose(),
    currentFindings: inputText || findingsInput || '',
    subMode,
  });
}

export async function openKeyImagePanel(): Promise<void> {
  if (!useAuthStore.getState().token) return;
  await openPanelWindow('open_key_image_panel', { patient: patientOrNull(), pastReports: useAppStore.getState().pastReports });
}
