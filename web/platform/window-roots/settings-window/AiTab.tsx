// AI tab: streaming, the style manual, and in a staging build the multi-model choice.
import type { ReactNode } from 'react';
import { useSettingsStore, type Settings } from '../../settings/settings-store';
import { Card, Row, Section, Switch } from './controls';
import { isStagingBuild } from './staging';
import { BoltIcon, BookIcon, PuzzleIcon } from '../../ui/icons';

type Flag = 'streamingGeneration' | 'styleManualAutoApply' | 'enableMultiModel';

function FlagRow({ setting, icon, label, description }: { setting: Flag; icon: ReactNode; label: string; description: string }) {
  const on = useSettingsStore((s) => s.settings[setting]);
  return (
    <Row icon={icon} label={label} description={description}>
      <Switch
        label={label}
        checked={on}
        onChange={(next) => void useSettingsStore.getState().save({ [setting]: next } as Partial<Settings>)}
      />
    </Row>
  );
}

export function AiTab() {
  return (
    <>
      <Section title="生成スタイル">
        <Card>
          <FlagRow
            setting="streamingGeneration"
            icon={<BoltIcon />}
            label="ストリーミング生成"
            description="草案を一文字ずつ表示・校正を逐条で表示"
          />
        </Card>
      </Section>
      <Section title="スタイルマニュアル">
        <Card>
          <FlagRow
            setting="styleManualAutoApply"
            icon={<BookIcon />}
            label="マニュアル自動適用"
            description="草案生成後にスタイルマニュアルで自動調整"
          />
        </Card>
      </Section>
      {isStagingBuild() && (
        <Section title="多モデル選択" hint="Staging ビルドのみ表示">
          <Card>
            <FlagRow
              setting="enableMultiModel"
              icon={<PuzzleIcon />}
              label="多モデル選択"
              description="キー画像パネルで複数モデルを選択可"
            />
          </Card>
        </Section>
      )}
    </>
  );
}
