import type { ChatChoice, ChatMessage } from '../../../platform';

export interface ChoiceListProps {
  messageId: string;
  choices: readonly ChatChoice[];
  selectedChoice?: string;
  /** False once the conversation has moved past this message: its choices no longer act. */
  live?: boolean;
  onChoice?: (messageId: string, choiceId: string) => void;
}

/** The patient-source question offers going on without a patient beside its buttons. */
const SCREENSHOT_CHOICE = 'screenshot';
export const SKIP_PATIENT_CHOICE = 'skip_patient';

export function ChoiceList({ messageId, choices, selectedChoice, live = true, onChoice }: ChoiceListProps) {
  const decided = selectedChoice !== undefined;
  const off = decided || !live;
  const pick = (id: string) => {
    if (!off) onChoice?.(messageId, id);
  };
  return (
    <div className="vq-choices">
      {choices.map((c) => (
        <button
          key={c.id}
          type="button"
          className={`vq-choice${decided ? (c.id === selectedChoice ? ' vq-choice--chosen' : ' vq-choice--dimmed') : off ? ' vq-choice--dimmed' : ''}`}
          disabled={off}
          onClick={() => pick(c.id)}
        >
          {c.icon ? <span className="vq-choice__icon">{c.icon}</span> : null}
          <span>{c.label}</span>
        </button>
      ))}
      {!off && choices.some((c) => c.id === SCREENSHOT_CHOICE) ? (
        <button type="button" className="vq-choice-skip" onClick={() => pick(SKIP_PATIENT_CHOICE)}>
          患者情報なしで続行 →
        </button>
      ) : null}
    </div>
  );
}

type SubmodeCard = NonNullable<ChatMessage['submodeCards']>[number];

export interface SubModeCardsProps {
  cards: readonly SubmodeCard[];
  selectedSubmode?: string;
  onSubmode?: (cardId: string) => void;
}

export function SubModeCards({ cards, selectedSubmode, onSubmode }: SubModeCardsProps) {
  const decided = selectedSubmode !== undefined;
  return (
    <div className="vq-submodes">
      {cards.map((card) => (
        <button
          key={card.id}
          type="button"
          className={`vq-submode vq-color-${card.color}${
            decided ? (card.id === selectedSubmode ? ' vq-submode--chosen' : ' vq-submode--dimmed') : ''
          }`}
          disabled={decided}
          onClick={() => {
            if (!decided) onSubmode?.(card.id);
          }}
        >
          <span className="vq-submode__title">{card.title}</span>
          <span className="vq-submode__tag">{card.tag}</span>
          <span className="vq-submode__desc">{card.desc}</span>
        </button>
      ))}
    </div>
  );
}
