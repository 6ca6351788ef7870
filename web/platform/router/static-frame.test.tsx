import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { MainApp } from './MainApp';
import PAGE from '../../index.html?raw';

// index.html draws the main window's frame before the bundle runs; React's first commit must
// put the very same markup there, or the title bar jumps when it takes over.

/** #root once the page's inline scripts have run at an address with `hash`. */
function staticRoot(hash: string) {
  const doc = new DOMParser().parseFromString(PAGE, 'text/html');
  for (const script of doc.querySelectorAll('script:not([src])'))
    new Function('location', 'document', script.textContent)({ hash }, doc);
  return doc.getElementById('root')!;
}

describe('the static first frame', () => {
  it('is the first render of the main window without its content', () => {
    setupDesktop();
    const { container } = render(<MainApp />);
    const first = container.firstElementChild!.cloneNode(true) as HTMLElement;
    const content = first.querySelector('.vq-app__content')!;
    // The sign-in form (or, without the page's start-up data, the loading ring) is already there.
    expect(content.childElementCount).toBeGreaterThan(0);
    content.replaceChildren();
    expect(staticRoot('').innerHTML).toBe(first.outerHTML);
  });

  it.each([['#mini-float'], ['#settings'], ['#candidate-panel?d=x']])('is taken away in a window routed by %s', (hash) => {
    expect(staticRoot(hash).innerHTML).toBe('');
  });
});
