// The service's knowledge pages, where criteria documents are registered: the chat's criteria
// card and the editor's criteria picker link to them.
import { getApiBaseUrl, shell } from '../../platform';

export function openKnowledgePage(): void {
  const url = `${getApiBaseUrl().replace(/\/+$/, '')}/doctor/knowledge`;
  shell.invoke('open_url', { url }).catch(() => {});
}
