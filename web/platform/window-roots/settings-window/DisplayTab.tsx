// Display tab: the colour theme, the accent colour and where the review panel opens.
import { useEffect, useRef } from 'react';
import { defaultSettings, useSettingsStore, type Theme } from '../../settings/settings-store';
import { applyAccentTheme } from '../../theme/theme';
import { Card, Row, Section, Switch } from './controls';
import { WindowIcon } from '../../ui/icons';

export const DEFAULT_ACCENT = defaultSettings().accentColor;

export const ACCENT_PRESETS: readonly { colour: string; label: string }[] = [
  { colour: '#0B1B3A', label: 'ネイビー' },
  { colour: '#1E3A5F', label: 'ブルー' },
  { colour: '#1B4332', label: 'グリーン' },
  { colour: '#4A2D6B', label: 'パープル' },
  { colour: '#6B2D3A', label: 'ボルドー' },
  { colour: '#2D2D2D', label: 'チャコール' },
  { colour: '#3E2723', label: 'ブラウン' },
  { colour: '#1A5653', label: 'ティール' },
];

export const THEME_CHOICES: readonly { value: Theme; label: string; page: string; bubble: string }[] = [
  { value: 'light', label: 'ホワイト', page: '#FFFFFF', bubble: '#F4F3F0' },
  { value: 'gray', label: 'グレー', page: '#F1F0EC', bubble: '#FFFFFF' },
  { value: 'dark', label: 'ダーク', page: '#13161C', bubble: '#1E2128' },
];

const sameColour = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** Applies the accent in this window first, then saves it for the others. */
function chooseAccent(colour: string) {
  applyAccentTheme(colour, useSettingsStore.getState().settings.theme);
  void useSettingsStore.getState().save({ accentColor: colour });
}

function ThemeChoices({ theme }: { theme: Theme }) {
  return (
    <div className="vq-settings-themes">
      {THEME_CHOICES.map((c) => (
        <button
          key={c.value}
          type="button"
          aria-pressed={c.value === theme}
          className={`vq-settings-theme${c.value === theme ? ' vq-settings-theme--selected' : ''}`}
          onClick={() => void useSettingsStore.getState().save({ theme: c.value })}
        >
          <span className="vq-settings-theme__mini" style={{ background: c.page }} aria-hidden="true">
            <span className="vq-settings-theme__strip" />
            <span className="vq-settings-theme__line" style={{ background: c.bubble }} />
            <span className="vq-settings-theme__line vq-settings-theme__line--accent" />
          </span>
          <span className="vq-settings-theme__label">{c.label}</span>
        </button>
      ))}
    </div>
  );
}

function AccentColour({ accent }: { accent: string }) {
  const picker = useRef<HTMLInputElement>(null);

  // Native listeners: every value the picker reports is applied and saved, the live ones while
  // the doctor drags as well as the final one.
  useEffect(() => {
    const input = picker.current;
    if (!input) return;
    const onPick = () => chooseAccent(input.value);
    input.addEventListener('input', onPick);
    input.addEventListener('change', onPick);
    return () => {
      input.removeEventListener('input', onPick);
      input.removeEventListener('change', onPick);
    };
  }, []);

  const openPicker = () => {
    const input = picker.current;
    if (!input) return;
    input.value = accent;
    input.click();
  };

  return (
    <Card>
      <div className="vq-settings-accent__preview" style={{ background: accent }}>
        Velquist
      </div>
      <div className="vq-settings-swatches">
        {ACCENT_PRESETS.map((p) => {
          const current = sameColour(p.colour, accent);
          return (
            <button
              key={p.colour}
              type="button"
              aria-pressed={current}
              className={`vq-settings-swatch${current ? ' vq-settings-swatch--current' : ''}`}
              onClick={() => chooseAccent(p.colour)}
            >
              <span className="vq-settings-swatch__dot" style={{ background: p.colour }} aria-hidden="true" />
              <span className="vq-settings-swatch__label">{p.label}</span>
            </button>
          );
        })}
      </div>
      <div className="vq-settings-accent__actions">
        <button type="button" className="vq-settings-button" onClick={openPicker}>
          カスタム色を選択
        </button>
        <input ref={picker} className="vq-settings-accent__picker" type="color" tabIndex={-1} aria-hidden="true" />
        {!sameColour(accent, DEFAULT_ACCENT) && (
          <button type="button" className="vq-settings-link" onClick={() => chooseAccent(DEFAULT_ACCENT)}>
            デフォルトに戻す
          </button>
        )}
      </div>
    </Card>
  );
}

export function DisplayTab() {
  const theme = useSettingsStore((s) => s.settings.theme);
  const accent = useSettingsStore((s) => s.settings.accentColor) || DEFAULT_ACCENT;
  const reviewPanelMode = useSettingsStore((s) => s.settings.reviewPanelMode);
  return (
    <>
      <Section title="テーマ">
        <ThemeChoices theme={theme} />
      </Section>
      <Section title="アクセントカラー">
        <AccentColour accent={accent} />
      </Section>
      <Section title="校正パネル">
        <Card>
          <Row icon={<WindowIcon />} label="校正パネルを別ウィンドウで表示" description="所見の下ではなく独立した窓に出す">
            <Switch
              label="校正パネルを別ウィンドウで表示"
              checked={reviewPanelMode === 'window'}
              onChange={(on) => void useSettingsStore.getState().save({ reviewPanelMode: on ? 'window' : 'inline' })}
            />
          </Row>
        </Card>
      </Section>
    </>
  );
}
