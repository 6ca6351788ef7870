// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { defaultSettings } from '../settings/settings-store';
import { currentFailures, failureMessage, readHotkeyFailure, rowFailureMessage } from './registration-failures';

describe('readHotkeyFailure', () => {
  it.each([
    ['the new record', { setting: 'pttHotkey', key: 'F8', reason: 'hotkey already in use by another program: F8' }, { setting: 'pttHotkey', key: 'F8', cause: 'held-elsewhere' }],
    ['a key this program holds already', { setting: 'hotkey', key: 'F12', reason: 'hotkey already registered: F12' }, { setting: 'hotkey', key: 'F12', cause: 'held-here' }],
    ['another reason', { setting: 'hotkey', key: 'F12', reason: 'X server refused' }, { setting: 'hotkey', key: 'F12', cause: 'other' }],
    ['an unknown setting', { setting: 'volume', key: 'F7', reason: '' }, { setting: null, key: 'F7', cause: 'held-elsewhere' }],
    ['the bare text of the call key', 'Ctrl+Shift+R', { setting: 'hotkey', key: 'Ctrl+Shift+R', reason: '', cause: 'held-elsewhere' }],
    ['the bare text of the boilerplate key', 'Ctrl+Shift+B', { setting: 'boilerplateHotkey', key: 'Ctrl+Shift+B' }],
    ['the bare text of the push-to-talk key', 'F8', { setting: 'pttHotkey', key: 'F8' }],
    ['a bare key that is no default', 'Ctrl+Alt+J', { setting: null, key: 'Ctrl+Alt+J' }],
  ])('%s', (_name, payload, expected) => {
    expect(readHotkeyFailure(payload)).toMatchObject(expected);
  });

  it.each([[null], [''], ['  '], [42], [{ setting: 'hotkey' }], [{ setting: 'hotkey', key: 7 }], [['F8']]])(
    '%j gives nothing',
    (payload) => {
      expect(readHotkeyFailure(payload)).toBeNull();
    },
  );
});

describe('the texts', () => {
  it.each([
    [
      { setting: 'pttHotkey', key: 'F8', reason: 'hotkey already in use by another program: F8' },
      'ホットキー「F8」（音声入力 (PTT) キー）を登録できませんでした。別のプログラムが使用しています。',
      '「F8」は登録されていません。別のプログラムが使用しています。',
    ],
    [
      { setting: 'hotkey', key: 'F12', reason: 'hotkey already registered: F12' },
      'ホットキー「F12」（呼び出しホットキー）を登録できませんでした。このプログラムの別のホットキーと重なっています。',
      '「F12」は登録されていません。このプログラムの別のホットキーと重なっています。',
    ],
    // The shell's own detail stays in its log; a reason written for the doctor is shown.
    [
      { setting: 'boilerplateHotkey', key: 'Ctrl+Alt+T', reason: 'X server refused' },
      'ホットキー「Ctrl+Alt+T」（定型文ホットキー）を登録できませんでした。',
      '「Ctrl+Alt+T」は登録されていません。',
    ],
    [
      { setting: 'boilerplateHotkey', key: 'Ctrl+Alt+T', reason: 'キーが見つかりません' },
      'ホットキー「Ctrl+Alt+T」（定型文ホットキー）を登録できませんでした。（キーが見つかりません）',
      '「Ctrl+Alt+T」は登録されていません。（キーが見つかりません）',
    ],
    ['Ctrl+Alt+J', 'ホットキー「Ctrl+Alt+J」を登録できませんでした。別のプログラムが使用しています。', '「Ctrl+Alt+J」は登録されていません。別のプログラムが使用しています。'],
  ])('%j', (payload, notice, row) => {
    const f = readHotkeyFailure(payload)!;
    expect(failureMessage(f)).toBe(notice);
    expect(rowFailureMessage(f)).toBe(row);
  });
});

describe('currentFailures', () => {
  it('keeps a failure only while its setting holds that key and it is not closed', () => {
    const ptt = readHotkeyFailure('F8')!;
    const call = readHotkeyFailure({ setting: 'hotkey', key: 'F12', reason: '' })!;
    const stray = readHotkeyFailure('Ctrl+Alt+J')!;
    const values = { ...defaultSettings(), hotkey: 'F12' };
    expect(currentFailures([ptt, call, stray], values)).toEqual([ptt, call, stray]);
    expect(currentFailures([ptt, call], { ...values, pttHotkey: 'RightControl' })).toEqual([call]);
    expect(currentFailures([ptt, call], values, [{ ...ptt }])).toEqual([call]);
  });
});
