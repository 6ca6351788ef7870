// stub: the finalized folder's export the editor screen uses; the owner's folder replaces it.
import type { ReactNode } from 'react';

export function EditorFinalizedPane(_props: { isCheckMode: boolean; checkResultText: string | null }): ReactNode {
  return null;
}
