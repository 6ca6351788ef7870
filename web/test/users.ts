// A signed-in user for component tests: every feature flag off unless given.
import type { FeatureFlags, User } from '../platform';

export function testUser(flags: Partial<FeatureFlags> = {}): User {
  return {
    id: 'u1',
    email: 'doc@example.test',
    name: '医師 一郎',
    role: 'doctor',
    hospitalId: 'h1',
    hospitalName: '病院',
    isSuperAdmin: false,
    consultEnabled: false,
    keyImageFindingsEnabled: false,
    searchQaEnabled: false,
    aggregationEnabled: false,
    clinicalAssessmentEnabled: false,
    negativeFindingsEnabled: false,
    templateGenerationEnabled: false,
    followupLesionEnabled: false,
    checkupModeEnabled: false,
    emergencyModeEnabled: false,
    tnmReferenceEnabled: false,
    interimCommentEnabled: false,
    ...flags,
  };
}
