// The signed-in user as the front end holds it, built from the service's snake_case answer.
import { isRecord, str } from '../wire/wire';

export interface FeatureFlags {
  consultEnabled: boolean;
  keyImageFindingsEnabled: boolean;
  searchQaEnabled: boolean;
  aggregationEnabled: boolean;
  clinicalAssessmentEnabled: boolean;
  negativeFindingsEnabled: boolean;
  templateGenerationEnabled: boolean;
  followupLesionEnabled: boolean;
  checkupModeEnabled: boolean;
  emergencyModeEnabled: boolean;
  tnmReferenceEnabled: boolean;
  interimCommentEnabled: boolean;
}

export interface User extends FeatureFlags {
  id: string;
  email: string;
  name: string;
  role: string;
  hospitalId: string;
  hospitalName: string;
  isSuperAdmin: boolean;
}

export interface AuthState {
  token: string | null;
  user: User | null;
}

const FLAG_FIELDS: Record<keyof FeatureFlags, string> = {
  consultEnabled: 'consult_enabled',
  keyImageFindingsEnabled: 'key_image_findings_enabled',
  searchQaEnabled: 'search_qa_enabled',
  aggregationEnabled: 'aggregation_enabled',
  clinicalAssessmentEnabled: 'clinical_assessment_enabled',
  negativeFindingsEnabled: 'negative_findings_enabled',
  templateGenerationEnabled: 'template_generation_enabled',
  followupLesionEnabled: 'followup_lesion_enabled',
  checkupModeEnabled: 'checkup_mode_enabled',
  emergencyModeEnabled: 'emergency_mode_enabled',
  tnmReferenceEnabled: 'tnm_reference_enabled',
  interimCommentEnabled: 'interim_comment_enabled',
};

type Wire = Record<string, unknown>;

const asRecord = (v: unknown): Wire => (isRecord(v) ? v : {});

/** Each flag is on only when the service sends true. */
export function mapFeatureFlags(answer: unknown): FeatureFlags {
  const a = asRecord(answer);
  const out = {} as FeatureFlags;
  for (const [field, wire] of Object.entries(FLAG_FIELDS) as [keyof FeatureFlags, string][]) {
    out[field] = a[wire] === true;
  }
  return out;
}

// Texts the service leaves out (or sends as another type) read as empty texts, so code that
// shows or compares them never meets a missing value.
export function mapUser(answer: unknown): User {
  const a = asRecord(answer);
  return {
    id: str(a.user_id),
    email: str(a.email),
    name: str(a.name),
    role: str(a.role),
    hospitalId: str(a.hospital_id),
    hospitalName: str(a.hospital_name),
    isSuperAdmin: a.is_super_admin === true,
    ...mapFeatureFlags(a),
  };
}
