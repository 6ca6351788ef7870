import { act, renderHook, waitFor } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { defaultSettings, useSettingsStore } from '../settings/settings-store';
import { settled } from '../../test/helpers';
import { createFakeDesktop, setShellImplementation, type FakeDesktop } from '../testing';
import type { SpeechMikeDevice } from '../shell';
import { DEVICE_FAILED, OPEN_FAILED, SETUP_FAILED, speechMikeFailure } from './speechmike-failure';
import { useSpeechMike, type SpeechMikeOptions } from './use-speechmike';

const WIRED: SpeechMikeDevice = { vendor_id: 0x0911, product_id: 0x0c1c, name: 'SpeechMike Premium (有線)', serial: 'A1' };
const AIR: SpeechMikeDevice = { vendor_id: 0x0911, product_id: 0x0c1d, name: 'SpeechMike Premium Air (無線)', serial: 'B2' };
const EVENTS = ['speechmike-button', 'speechmike-connected', 'speechmike-disconnected'];

let desktop: FakeDesktop;

beforeEach(() => {
  desktop = createFakeDesktop({ windows: ['main', 'settings'] });
  setShellImplementation(desktop.window('main'));
  desktop.handle('speechmike_get_device', () => null);
  desktop.handle('speechmike_is_connected', () => false);
  desktop.handle('speechmike_scan', () => []);
});

function setMap(map: Record<string, string>, autoConnect = true) {
  useSettingsStore.setState({ settings: { ...defaultSettings(), speechMikeButtonMap: map, speechMikeAutoConnect: autoConnect } });
}

async function mount(options?: SpeechMikeOptions) {
  const hook = renderHook(() => useSpeechMike(options));
  const main = desktop.window('main');
  await waitFor(() => expect(EVENTS.map((e) => main.listenerCount(e))).toEqual([1, 1, 1]));
  await waitFor(() => expect(desktop.callsTo('speechmike_get_device')).toHaveLength(1));
  return hook;
}

// The reader thread's events reach every window; here they come in through the settings window.
async function native(event: string, payload: unknown) {
  const delivered = () => desktop.deliveries.filter((d) => d.to === 'main' && d.event === event).length;
  const before = delivered();
  await act(() => desktop.window('settings').shell.emit(event, payload));
  await waitFor(() => expect(delivered()).toBe(before + 1));
}
const press = (button: string, pressed: boolean) => native('speechmike-button', { button, pressed });
const pttEmits = () =>
  desktop
    .callsTo('plugin:event|emit')
    .filter((c) => c.label === 'main')
    .map((c) => c.args.event)
    .filter((e) => e === 'voice-ptt-start' || e === 'voice-ptt-stop');

describe('useSpeechMike button map', () => {
  const cases: { button: string; map: Record<string, string>; ptt: string[]; actions: string[][] }[] = [
    { button: 'record', map: { record: 'voice_toggle' }, ptt: ['voice-ptt-start', 'voice-ptt-stop'], actions: [] },
    { button: 'play', map: { play: 'newline' }, ptt: [], actions: [['newline', 'play']] },
    { button: 'f1', map: { f1: 'screenshot' }, ptt: [], actions: [['screenshot', 'f1']] },
    { button: 'scan_end', map: { scan_end: 'copy_report' }, ptt: [], actions: [['copy_report', 'scan_end']] },
    { button: 'stop', map: { stop: 'none' }, ptt: [], actions: [] },
    { button: 'instr', map: { record: 'voice_toggle' }, ptt: [], actions: [] },
    { button: 'constructor', map: {}, ptt: [], actions: [] },
  ];
  it.each(cases)('$button mapped by $map: press and release', async ({ button, map, ptt, actions }) => {
    setMap(map);
    const onAction = vi.fn();
    await mount({ onAction });
    await press(button, true);
    await press(button, false);
    await waitFor(() => expect(pttEmits()).toEqual(ptt));
    expect(onAction.mock.calls).toEqual(actions);
  });

  it('push-to-talk works without a screen handler', async () => {
    setMap({ record: 'voice_toggle' });
    await mount();
    await press('record', true);
    await press('record', false);
    await waitFor(() => expect(pttEmits()).toEqual(['voice-ptt-start', 'voice-ptt-stop']));
  });

  it('a changed assignment applies to the next event', async () => {
    setMap({ f2: 'tnm_panel' });
    const onAction = vi.fn();
    await mount({ onAction });
    await press('f2', true);
    act(() => setMap({ f2: 'boilerplate_panel' }));
    await press('f2', true);
    await waitFor(() => expect(onAction.mock.calls).toEqual([['tnm_panel', 'f2'], ['boilerplate_panel', 'f2']]));
  });
});

describe('useSpeechMike connection', () => {
  it('follows the device the driver already has and the connection events', async () => {
    desktop.handle('speechmike_get_device', () => WIRED);
    const { result } = await mount();
    await waitFor(() => expect(result.current).toMatchObject({ status: 'connected', device: WIRED }));
    await native('speechmike-disconnected', null);
    await waitFor(() => expect(result.current).toMatchObject({ status: 'disconnected', device: null }));
    await native('speechmike-connected', AIR);
    await waitFor(() => expect(result.current).toMatchObject({ status: 'connected', device: AIR }));
  });

  it('connects the first listed device automatically, only when both switches are on', async () => {
    desktop.handle('speechmike_scan', () => [AIR, WIRED]);
    desktop.handle('speechmike_connect', (args) => (args.productId === AIR.product_id ? AIR : WIRED));
    setMap({}, true);
    const { result } = await mount({ autoConnect: true });
    await waitFor(() => expect(result.current).toMatchObject({ status: 'connected', device: AIR }));
    expect(desktop.callsTo('speechmike_connect').map((c) => c.args)).toEqual([{ vendorId: 0x0911, productId: 0x0c1d }]);
  });

  it.each([
    { name: 'the setting is off', auto: true, setting: false, connected: false, devices: [WIRED] },
    { name: 'the option is off', auto: false, setting: true, connected: false, devices: [WIRED] },
    { name: 'one is connected already', auto: true, setting: true, connected: true, devices: [WIRED] },
    { name: 'none is attached', auto: true, setting: true, connected: false, devices: [] },
  ])('does not connect when $name', async ({ auto, setting, connected, devices }) => {
    desktop.handle('speechmike_is_connected', () => connected);
    desktop.handle('speechmike_scan', () => devices);
    desktop.handle('speechmike_connect', () => WIRED);
    setMap({}, setting);
    const { result } = await mount({ autoConnect: auto });
    await settled();
    expect(desktop.callsTo('speechmike_connect')).toHaveLength(0);
    expect(result.current).toMatchObject({ status: 'disconnected', error: '' });
  });

  it('a failing automatic connection shows nothing', async () => {
    desktop.handle('speechmike_scan', () => [WIRED]);
    desktop.handle('speechmike_connect', () => {
      throw 'デバイスを開けません: hidapi error: Permission denied';
    });
    setMap({}, true);
    const { result } = await mount({ autoConnect: true });
    await waitFor(() => expect(desktop.callsTo('speechmike_connect')).toHaveLength(1));
    expect(result.current).toMatchObject({ status: 'disconnected', error: '' });
  });

  it('scan, connect and disconnect by hand show failures as errors', async () => {
    const { result } = await mount();
    desktop.handle('speechmike_scan', () => {
      throw 'HID API 初期化失敗: Failed to initialize hidapi';
    });
    let list: SpeechMikeDevice[] = [WIRED];
    await act(async () => {
      list = await result.current.scan();
    });
    expect(list).toEqual([]);
    expect(result.current).toMatchObject({ status: 'error', error: SETUP_FAILED });

    desktop.handle('speechmike_scan', () => [WIRED]);
    await act(async () => {
      list = await result.current.scan();
    });
    expect(list).toEqual([WIRED]);
    expect(result.current).toMatchObject({ status: 'disconnected', error: '' });

    desktop.handle('speechmike_connect', () => {
      throw 'デバイスが見つかりません';
    });
    let got: SpeechMikeDevice | null = WIRED;
    await act(async () => {
      got = await result.current.connect(0x0911, 0x0c1c);
    });
    expect(got).toBeNull();
    expect(result.current).toMatchObject({ status: 'error', error: 'デバイスが見つかりません' });

    desktop.handle('speechmike_connect', () => WIRED);
    await act(async () => {
      got = await result.current.connect(0x0911, 0x0c1c);
    });
    expect(got).toEqual(WIRED);
    expect(result.current).toMatchObject({ status: 'connected', device: WIRED, error: '' });

    desktop.handle('speechmike_disconnect', () => {
      throw 'unexpected';
    });
    await act(() => result.current.disconnect());
    expect(result.current).toMatchObject({ status: 'disconnected', device: null });
  });

  it('sends every LED field, the ones not given at 0', async () => {
    desktop.handle('speechmike_set_led', () => {
      throw 'デバイスが接続されていません';
    });
    const { result } = await mount();
    await act(() => result.current.setLed({ record_red: 1, f4: 3 }));
    expect(desktop.callsTo('speechmike_set_led')[0]!.args).toEqual({
      config: {
        record_green: 0,
        record_red: 1,
        instruction_green: 0,
        instruction_red: 0,
        ins_owr_green: 0,
        ins_owr_red: 0,
        f1: 0,
        f2: 0,
        f3: 0,
        f4: 3,
      },
    });
    expect(result.current.error).toBe('');
  });

  it('an unmount removes every subscription, also one that completes afterwards', async () => {
    const main = desktop.window('main');
    const early = renderHook(() => useSpeechMike());
    early.unmount(); // before any subscription has completed
    const hook = await mount();
    hook.unmount();
    await waitFor(() => expect(EVENTS.map((e) => main.listenerCount(e))).toEqual([0, 0, 0]));
  });
});

describe('the text of a failed SpeechMike command', () => {
  const PERMISSION =
    'デバイスを開けません: このユーザーには /dev/hidraw1 を読み書きする権限がありません。udev ルール /etc/udev/rules.d/70-velquist-speechmike.rules がログイン中のユーザーにこの権限を与えます。';
  it.each([
    ['HID API 初期化失敗: Failed to initialize hidapi', SETUP_FAILED],
    ['デバイスを開けません: hidapi error: No such device', OPEN_FAILED],
    ['デバイスを開けません: hidapi error: 指定されたデバイスが見つかりません。', OPEN_FAILED],
    ["non-blocking 設定失敗: Can not set blocking mode to 'not blocking'", OPEN_FAILED],
    ['SpeechMike の読み取りを開始できません: Resource temporarily unavailable', DEVICE_FAILED],
    ['command bridge unavailable', DEVICE_FAILED],
    ['デバイスが見つかりません', 'デバイスが見つかりません'],
    ['既にデバイスが接続されています。先に切断してください。', '既にデバイスが接続されています。先に切断してください。'],
    ['デバイスを開けません: 時間内に応答がありませんでした', 'デバイスを開けません: 時間内に応答がありませんでした'],
    [PERMISSION, PERMISSION],
  ])('%j → %j', (native, shown) => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    expect(speechMikeFailure(native)).toBe(shown);
    expect(warn.mock.calls.length > 0).toBe(shown !== native);
    warn.mockRestore();
  });
});
