// stub: the header folder's exports the editor screen uses; the owner's folder replaces it.
import type { ReactNode } from 'react';
import type { EditorStep } from '../store';

export function EditorSubModeBar(_props: { onHistory: () => void; onNewReport: () => void }): ReactNode {
  return null;
}

export function EditorSecondBar(): ReactNode {
  return null;
}

export function EditorStepIndicator(props: {
  currentStep: EditorStep;
  canEnter: (step: EditorStep) => boolean;
  onStepClick: (step: EditorStep) => void;
  trailing: ReactNode;
}): ReactNode {
  return props.trailing;
}

export function TokenUsageBadge(): ReactNode {
  return null;
}

export function useEmergencyTemplateSchema(_onSchemaLoaded: () => void): void {}
