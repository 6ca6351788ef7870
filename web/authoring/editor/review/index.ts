// stub: the review folder's exports the editor screen uses; the owner's folder replaces it.
import type { ReactNode } from 'react';

export function EditorReviewPane(_props: { isCheckMode: boolean; layout: 'full' | 'top' | 'bottom' }): ReactNode {
  return null;
}

export function useReviewSync(_side: 'main' | 'panel', _enabled = true): void {}

export function useReviewSnapshotResponder(): void {}
