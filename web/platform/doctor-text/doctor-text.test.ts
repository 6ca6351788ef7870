// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { errorText, failureText, isDoctorText, thrownMessage } from './doctor-text';

describe('isDoctorText', () => {
  it.each([
    ['hiragana', 'ひらがな', true],
    ['katakana', 'カタカナ', true],
    ['half-width katakana', 'ｴﾗｰ', true],
    ['kanji', '失敗', true],
    ['a rarer kanji (extension A)', '\u3400', true],
    ['a compatibility kanji', '\uf900', true],
    ['Japanese inside English', 'hotkey: 登録済み', true],
    ['Latin', 'Load failed', false],
    ['full-width Latin and digits', 'ＥＲＲＯＲ　５００', false],
    ['Japanese punctuation only', '。、「」・', false],
    ['the prolonged sound mark alone', 'ー', false],
    ['Hangul', '실패', false],
    ['empty', '', false],
  ])('%s', (_name, text, expected) => {
    expect(isDoctorText(text)).toBe(expected);
  });
});

describe('errorText', () => {
  it.each([
    ['plain text', 'boom', 'boom'],
    ['an Error', new TypeError('bad'), 'bad'],
    ['an object', { code: 3 }, '{"code":3}'],
    ['undefined', undefined, 'undefined'],
    ['null', null, 'null'],
  ])('reads %s', (_name, value, expected) => {
    expect(errorText(value)).toBe(expected);
  });
});

describe('thrownMessage', () => {
  it.each([
    ['an Error', new Error('bad'), 'bad'],
    ['a text', 'boom', 'boom'],
    ['an object with a message', { message: '失敗' }, '失敗'],
    ['an object without one', { code: 3 }, ''],
    ['null', null, ''],
    ['a number', 500, ''],
  ])('reads %s', (_name, value, expected) => {
    expect(thrownMessage(value)).toBe(expected);
  });
});

describe('failureText', () => {
  it.each([
    ['a Japanese message', new Error('保存できませんでした'), '保存できませんでした'],
    ['a Japanese text thrown', 'ウィンドウが見つかりません', 'ウィンドウが見つかりません'],
    ["the REST helpers' text", new Error('エラー (500)'), 'エラー (500)'],
    ["the script engine's English", new SyntaxError(`Unexpected token '<', "<html>" is not valid JSON`), '失敗しました'],
    ['an English text thrown', 'x', '失敗しました'],
    ['an empty message', new Error(''), '失敗しました'],
    ['nothing', undefined, '失敗しました'],
  ])('by default, %s', (_name, e, expected) => {
    expect(failureText(e, '失敗しました')).toBe(expected);
  });

  it("takes the caller's reason, and the fallback where it names none", () => {
    const reason = (e: unknown) => (e instanceof TypeError ? '通信が途切れました。' : null);
    expect(failureText(new TypeError('Load failed'), '失敗しました', reason)).toBe('通信が途切れました。');
    expect(failureText(new Error('日本語'), '失敗しました', reason)).toBe('失敗しました');
  });
});
