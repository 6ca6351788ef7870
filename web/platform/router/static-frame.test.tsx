import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { setupDesktop } from '../../test/helpers';
import { MainApp } from './MainApp';
import PAGE from '../../index.html?raw';

// index.html draws the main window's frame before the bundle runs; React's first commit must
// put the very same markup there, or the title bar jumps when it takes over.

/** The page's #root as the page is parsed (the other windows load window.html). */
const staticRoot = () => new DOMParser().parseFromString(PAGE, 'text/html').getElementById('root')!;

describe('the static first frame', () => {
  it('is the first render of the main window without its content', () => {
    setupDesktop();
    const { container } = render(<MainApp />);
    const first = container.firstElementChild!.cloneNode(true) as HTMLElement;
    const content = first.querySelector('.vq-app__content')!;
    // The sign-in form (or, without the page's start-up data, the loading ring) is already there.
    expect(content.childElementCount).toBeGreaterThan(0);
    content.replaceChildren();
    expect(staticRoot().innerHTML).toBe(first.outerHTML);
  });
});
