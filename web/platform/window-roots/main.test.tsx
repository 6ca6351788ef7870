import { act } from '@testing-library/react';
import { expect, it, vi } from 'vitest';
import { manualFrames, setupDesktop } from '../../test/helpers';

// The page's base font is resolved in a style pass of its own, after the sign-in form's frame.
it('gives the main window its base font once the frame of its first render has painted', async () => {
  setupDesktop();
  document.body.innerHTML = '<div id="root"></div>';
  const nextFrame = manualFrames();
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  try {
    await import('./main');
    const fonts = () => document.documentElement.classList.contains('vq-base-font');
    expect(document.querySelector('.vq-app__content')!.childElementCount).toBeGreaterThan(0);
    expect(fonts()).toBe(false);
    nextFrame();
    expect(fonts()).toBe(false);
    act(() => vi.advanceTimersByTime(1));
    expect(fonts()).toBe(true);
  } finally {
    vi.useRealTimers();
  }
});
