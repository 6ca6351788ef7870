// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { takeSuggestion, triggerKeyword } from './typeahead';

describe('trigger pattern', () => {
  it.each([
    ['肝臓 正常 テンプ', '肝臓 正常'],
    ['所見A\n肝 tmp', '肝'],
    ['テンプ', null],
    ['  テンプ', null],
    ['肝\u3000テンプレート', '肝'],
    ['肝 TMP', '肝'],
    ['肝 Tenpu', '肝'],
    ['肝 \t tmp', '肝'],
    ['肝tmp', null],
    ['肝 tmp ', null],
    ['肝 テンプ 追記', null],
    ['前文 腎 tmp', '前文 腎'],
  ])('%j looks up %j', (text, keyword) => {
    expect(triggerKeyword(text)).toBe(keyword);
  });
});

describe('taking a suggestion', () => {
  it.each([
    ['所見A\n肝 tmp', '所見A\n\nB'],
    ['肝臓 テンプ', 'B'],
    // The keyword starts at the line's first character, so the line is replaced whole.
    ['所見A\n前文 腎 テンプ', '所見A\n\nB'],
    // A text that no longer ends in a trigger keeps everything and gets the body below.
    ['肝臓', '肝臓\nB'],
    ['', '\nB'],
  ])('%j becomes %j', (text, expected) => {
    expect(takeSuggestion(text, 'B')).toBe(expected);
  });
});
