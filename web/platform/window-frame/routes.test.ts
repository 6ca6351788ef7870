// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { encodeInitData, readInitData } from './init-data';
import { pickRoute } from './routes';

describe('pickRoute', () => {
  it.each([
    ['', 'main'],
    ['#', 'main'],
    ['#screenshot-overlay', 'screenshot-overlay'],
    ['#mini-float', 'mini-float'],
    ['#mini-float?d=x', 'main'],
    ['#screenshot-overlay-x', 'main'],
    ['#candidate-panel', 'candidate-panel'],
    ['#candidate-panel?d=%7B%7D', 'candidate-panel'],
    ['#boilerplate-panel?d=1', 'boilerplate-panel'],
    ['#hints-panel?d=1', 'hints-panel'],
    ['#key-image-panel', 'key-image-panel'],
    ['#template-editor?d=1', 'template-editor'],
    ['#template-gen-panel?d=1', 'template-gen-panel'],
    ['#negative-findings-panel', 'negative-findings-panel'],
    ['#tnm-ref-panel', 'tnm-ref-panel'],
    ['#search-qa-panel', 'search-qa-panel'],
    ['#review-panel?d=1', 'review-panel'],
    ['#aggregation-view?d=1', 'aggregation-view'],
    ['#settings', 'settings'],
    ['#settings?d=%7B%7D', 'settings'],
    ['#main', 'main'],
    ['#unknown', 'main'],
  ])('%j → %s', (hash, route) => {
    expect(pickRoute(hash)).toBe(route);
  });
});

describe('readInitData', () => {
  const data = { token: 't', user: { name: '検証 太郎' }, examPurpose: '胸部 "精査"?d=x' };

  it.each([
    ['no data', '#candidate-panel', null],
    ['an empty value', '#candidate-panel?d=', null],
    ['encoded JSON', `#candidate-panel?d=${encodeInitData(data as never)}`, data],
    ['broken percent-encoding', '#candidate-panel?d=%E0%A4%A', null],
    ['no JSON', `#candidate-panel?d=${encodeURIComponent('{token:')}`, null],
    ['JSON that is no object', `#x?d=${encodeURIComponent('[1,2]')}`, null],
    ['the first "?d=" starts the data', `#x?d=${encodeURIComponent('{"a":"?d=b"}')}`, { a: '?d=b' }],
  ])('%s', (_name, hash, expected) => {
    expect(readInitData(hash)).toEqual(expected);
  });
});
