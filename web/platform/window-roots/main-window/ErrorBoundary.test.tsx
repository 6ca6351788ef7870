import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { ErrorBoundary } from './ErrorBoundary';

let fail: unknown = null;
function Child() {
  if (fail !== null) throw fail;
  return <p>中身</p>;
}

describe('ErrorBoundary', () => {
  it.each([
    ['the error\'s message', new Error('描画に失敗'), '描画に失敗'],
    ['"不明なエラー" without one', new Error(''), '不明なエラー'],
    ['"不明なエラー" for a thrown non-error', 'text', '不明なエラー'],
    ['"不明なエラー" for the script engine\'s English', new TypeError("Cannot read properties of undefined (reading 'map')"), '不明なエラー'],
  ])('shows %s, logs it, and renders again on "再試行"', (_name, error, shown) => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fail = error;
    render(
      <ErrorBoundary>
        <Child />
      </ErrorBoundary>,
    );
    expect(screen.getByText('予期しないエラーが発生しました')).toBeInTheDocument();
    expect(screen.getByText(shown)).toBeInTheDocument();
    expect(log.mock.calls.some((c) => c[0] === '[Velquist] 予期しないエラー:' && c[1] === error)).toBe(true);
    fail = null;
    fireEvent.click(screen.getByRole('button', { name: '再試行' }));
    expect(screen.getByText('中身')).toBeInTheDocument();
  });
});
