// The side panels the findings pane opens, each with the init data it reads from the editor
// store at the click (the session is added by the platform's opener).
import { openPanelWindow, useAuthStore } from '../../../platform';
import type { EditorState, EditorStore } from '../store';

export type FindingsPanel = 'boilerplate' | 'candidate' | 'keyImage' | 'templateGen' | 'negativeFindings';

const COMMANDS = {
  boilerplate: 'open_boilerplate_panel',
  candidate: 'open_candidate_panel',
  keyImage: 'open_key_image_panel',
  templateGen: 'open_template_gen_panel',
  negativeFindings: 'open_negative_findings_panel',
} as const;

const examPurpose = (s: EditorState) => s.patient?.clinicalInfo || '';

/** What a panel is opened with besides `token` and `user`. */
export function panelFields(panel: FindingsPanel, s: EditorState): Record<string, unknown> {
  const patient = s.patient ?? null;
  switch (panel) {
    case 'boilerplate':
      return {};
    case 'candidate':
      // Left out of the JSON when no template is chosen.
      return { patient, examPurpose: examPurpose(s), examTemplateId: s.templateId ?? undefined };
    case 'keyImage':
      return { patient, pastReports: s.pastReports };
    case 'templateGen':
      return { patient, examPurpose: examPurpose(s), modality: patient?.modality || '' };
    case 'negativeFindings':
      return {
        // The panel needs only these three of the patient.
        patient: patient && {
          modality: patient.modality ?? '',
          bodyPart: patient.bodyPart ?? '',
          clinicalInfo: patient.clinicalInfo ?? '',
        },
        examPurpose: examPurpose(s),
        currentFindings: s.findingsText,
        subMode: s.reportSubMode,
      };
  }
}

/** Nothing without a session: the panel would only show its sign-in failure. A failed command is ignored. */
export async function openFindingsPanel(panel: FindingsPanel, store: EditorStore): Promise<void> {
  if (!useAuthStore.getState().token) return;
  await openPanelWindow(COMMANDS[panel], panelFields(panel, store.getState()));
}
