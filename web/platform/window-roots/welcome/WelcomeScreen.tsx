import { useEffect, useState, type ReactNode } from 'react';
import { useAppStore } from '../../app-store/app-store';
import { fetchConsultConfig } from '../../app-store/consult';
import { useSettingsStore, type Settings } from '../../settings/settings-store';
import { BubbleIcon, ChatIcon, DocumentIcon, PencilIcon, SearchIcon } from '../../ui/icons';
import './welcome.css';

interface FeatureCard {
  icon: ReactNode;
  title: string;
  description: string;
}

export const WELCOME_FEATURE_CARDS: readonly FeatureCard[] = [
  { icon: <DocumentIcon />, title: 'レポート作成', description: '所見を入力するだけで、AIがレポートを生成してくれます' },
  { icon: <SearchIcon />, title: 'レポートチェック', description: '既存レポートの誤字・用語統一・整合性をチェックします' },
];

export const CONSULT_FEATURE_CARD: FeatureCard = {
  icon: <ChatIcon />,
  title: '診断相談',
  description: '鑑別診断や臨床的な疑問をAIに相談できます',
};

/** The first-run screen: what the program does, and the work mode to start in. */
export function WelcomeScreen() {
  const [consult, setConsult] = useState(false);

  useEffect(() => {
    let live = true;
    void fetchConsultConfig().then((c) => {
      if (live) setConsult(c.enabled);
    });
    return () => {
      live = false;
    };
  }, []);

  // The save comes first, so the main window's screen rule no longer sends it back here.
  const choose = async (changes: Partial<Settings>) => {
    await useSettingsStore.getState().save(changes);
    useAppStore.getState().goTo('chat');
  };

  // Seconds after mount at which each element starts its entrance.
  const after = (seconds: number) => ({ animationDelay: `${seconds}s` });
  const cards = consult ? [...WELCOME_FEATURE_CARDS, CONSULT_FEATURE_CARD] : WELCOME_FEATURE_CARDS;
  return (
    <div className="vq-welcome">
      <img className="vq-welcome__logo vq-welcome__enter" src="/velquist-logo.png" alt="" width={56} height={56} />
      <h1 className="vq-welcome__title vq-welcome__enter" style={after(0.1)}>
        Velquist へようこそ
      </h1>
      <p className="vq-welcome__lead vq-welcome__enter" style={after(0.15)}>
        読影は人、仕上げはAI
      </p>
      <ul className="vq-welcome__cards">
        {cards.map((c, i) => (
          <li key={c.title} className="vq-welcome__card vq-welcome__enter" style={after(0.2 + 0.1 * i)}>
            <span className="vq-welcome__icon" aria-hidden="true">
              {c.icon}
            </span>
            <span>
              <strong>{c.title}</strong>
              <span className="vq-welcome__desc">{c.description}</span>
            </span>
          </li>
        ))}
      </ul>
      <button
        type="button"
        className="vq-welcome__start vq-welcome__start--dark vq-welcome__enter"
        style={after(0.5)}
        onClick={() => void choose({ hasSeenWelcome: true, workMode: 'chat' })}
      >
        <BubbleIcon />
        AI対話で始める
      </button>
      <button
        type="button"
        className="vq-welcome__start vq-welcome__start--light vq-welcome__enter"
        style={after(0.5)}
        onClick={() => void choose({ hasSeenWelcome: true, workMode: 'editor' })}
      >
        <PencilIcon />
        直接入力で始める
      </button>
      <button
        type="button"
        className="vq-welcome__skip vq-welcome__enter"
        style={after(0.55)}
        onClick={() => void choose({ hasSeenWelcome: true, hasSeenTooltips: true })}
      >
        スキップ
      </button>
    </div>
  );
}
