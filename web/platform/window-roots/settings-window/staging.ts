// Whether this is a staging build. Decided by the compiled-in service address, never by the
// stored setting, so a doctor who points a production build elsewhere sees no staging options.
import { PRODUCTION_API_BASE_URL } from '../../settings/settings-store';

export function isStagingBuild(): boolean {
  return PRODUCTION_API_BASE_URL.includes('staging');
}
