// The editor's three steps in a row at the bottom of the window, the screen's main button last.
import { Fragment, type ReactNode } from 'react';
import { CheckIcon } from '../../../platform';
import { editorSteps, useEditor, type EditorStep } from '../store';
import './header.css';

export interface EditorStepIndicatorProps {
  currentStep: EditorStep;
  canEnter: (step: EditorStep) => boolean;
  onStepClick: (step: EditorStep) => void;
  trailing: ReactNode;
}

type StepState = 'done' | 'current' | 'todo';

const stateOf = (step: EditorStep, current: EditorStep): StepState =>
  step < current ? 'done' : step === current ? 'current' : 'todo';

/** Hidden in the consultation, which offers the switch to the chat in its place. */
export function EditorStepIndicator({ currentStep, canEnter, onStepClick, trailing }: EditorStepIndicatorProps) {
  const mode = useEditor((s) => s.editorMode);
  if (mode === 'consult') return null;
  return (
    <nav className="vq-editor-steps" aria-label="ステップ">
      <div className="vq-editor-steps__row">
        {editorSteps.map((step, i) => {
          const state = stateOf(step.id, currentStep);
          const enabled = canEnter(step.id);
          return (
            <Fragment key={step.id}>
              {i > 0 ? (
                <span
                  className={`vq-editor-steps__line${currentStep > editorSteps[i - 1]!.id ? ' vq-editor-steps__line--done' : ''}`}
                  data-done={currentStep > editorSteps[i - 1]!.id}
                />
              ) : null}
              <button
                type="button"
                className={`vq-editor-steps__step vq-editor-steps__step--${state}`}
                data-state={state}
                aria-current={state === 'current' ? 'step' : undefined}
                disabled={!enabled}
                onClick={() => onStepClick(step.id)}
              >
                <span className="vq-editor-steps__badge">{state === 'done' ? <CheckIcon /> : step.number}</span>
                <span className="vq-editor-steps__label">{step.label}</span>
              </button>
            </Fragment>
          );
        })}
      </div>
      {trailing}
    </nav>
  );
}
