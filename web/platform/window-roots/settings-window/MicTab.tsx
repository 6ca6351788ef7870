// Mic tab: finding and connecting a SpeechMike, and what each of its buttons does.
import { useState } from 'react';
import { useSettingsStore } from '../../settings/settings-store';
import {
  ACTION_LABELS,
  ASSIGNABLE_BUTTONS,
  BUTTON_LABELS,
  SPEECHMIKE_ACTIONS,
} from '../../speechmike/types';
import type { SpeechMikeDevice } from '../../shell';
import { mappedAction, useSpeechMike } from '../../speechmike/use-speechmike';
import { Card, Row, Section, Select, Switch } from './controls';
import { MicIcon, PlugIcon } from '../../ui/icons';

const ACTION_CHOICES = SPEECHMIKE_ACTIONS.map((a) => ({ value: a, label: ACTION_LABELS[a] }));

// A scan answer is the native side's; an entry that is not a device is left out rather than
// offered as a button that cannot connect.
function isDevice(d: unknown): d is SpeechMikeDevice {
  if (typeof d !== 'object' || d === null) return false;
  const o = d as Record<string, unknown>;
  return typeof o.vendor_id === 'number' && typeof o.product_id === 'number';
}

const deviceName = (d: SpeechMikeDevice) => (typeof d.name === 'string' && d.name ? d.name : 'SpeechMike');

function ButtonMap() {
  const map = useSettingsStore((s) => s.settings.speechMikeButtonMap);
  return (
    <>
      <h3 className="vq-settings-subheading">ボタン割り当て</h3>
      {ASSIGNABLE_BUTTONS.map((button) => (
        <Row key={button} label={BUTTON_LABELS[button]}>
          <Select
            label={BUTTON_LABELS[button]}
            value={mappedAction(map, button) ?? 'none'}
            choices={ACTION_CHOICES}
            onChange={(action) => {
              const current = useSettingsStore.getState().settings.speechMikeButtonMap;
              void useSettingsStore.getState().save({ speechMikeButtonMap: { ...current, [button]: action } });
            }}
          />
        </Row>
      ))}
    </>
  );
}

export function MicTab() {
  const mike = useSpeechMike({ autoConnect: false });
  const autoConnect = useSettingsStore((s) => s.settings.speechMikeAutoConnect);
  const [devices, setDevices] = useState<SpeechMikeDevice[]>([]);
  const [searching, setSearching] = useState(false);
  const connected = mike.status === 'connected';

  const search = async () => {
    setSearching(true);
    const found = await mike.scan();
    setDevices(found.filter(isDevice));
    setSearching(false);
  };

  const connect = async (d: SpeechMikeDevice) => {
    await mike.connect(d.vendor_id, d.product_id);
    setDevices([]);
  };

  return (
    <Section title="マイク（SpeechMike）">
      <Card>
        <p className="vq-settings-caption">SpeechMike</p>
        <Row icon={<MicIcon />} label="デバイス">
          <span className="vq-settings-device">
            {connected && mike.device ? (
              <span className="vq-settings-device__name">{deviceName(mike.device)}</span>
            ) : (
              <span className="vq-settings-device__none">未接続</span>
            )}
            <span
              className={`vq-settings-dot${connected ? ' vq-settings-dot--on' : ''}`}
              data-status={mike.status}
              aria-hidden="true"
            />
          </span>
        </Row>
        <div className="vq-settings-mic__actions">
          {connected ? (
            <button
              type="button"
              className="vq-settings-button vq-settings-button--danger"
              onClick={() => void mike.disconnect()}
            >
              切断
            </button>
          ) : (
            <button type="button" className="vq-settings-button" disabled={searching} onClick={() => void search()}>
              {searching ? '検索中…' : 'デバイス検索'}
            </button>
          )}
        </div>
        {!connected && devices.length > 0 && (
          <ul className="vq-settings-devices">
            {devices.map((d, i) => (
              <li key={`${d.vendor_id}:${d.product_id}:${String(d.serial)}:${i}`}>
                <button type="button" className="vq-settings-devices__item" onClick={() => void connect(d)}>
                  <span>{deviceName(d)}</span>{' '}
                  <span className="vq-settings-devices__connect">接続</span>
                </button>
              </li>
            ))}
          </ul>
        )}
        {devices.length === 0 && !searching && mike.status === 'disconnected' && !mike.error && (
          <p className="vq-settings-hint">SpeechMike を USB に接続して「デバイス検索」を押してください</p>
        )}
        {mike.error && (
          <p className="vq-settings-error" role="alert">
            {mike.error}
          </p>
        )}
        <Row icon={<PlugIcon />} label="自動接続" description="起動時にデバイスを自動検出">
          <Switch
            label="自動接続"
            checked={autoConnect}
            onChange={(next) => void useSettingsStore.getState().save({ speechMikeAutoConnect: next })}
          />
        </Row>
        <ButtonMap />
      </Card>
    </Section>
  );
}
