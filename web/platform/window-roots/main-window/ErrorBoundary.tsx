import { Component, type ErrorInfo, type ReactNode } from 'react';
import { failureText } from '../../doctor-text/doctor-text';
import './main-app.css';

interface State {
  error: unknown;
  failed: boolean;
}

/** Catches render errors of the main window and offers to render it again. */
export class ErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null, failed: false };

  static getDerivedStateFromError(error: unknown): State {
    return { error, failed: true };
  }

  componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('[Velquist] 予期しないエラー:', error, info.componentStack);
  }

  render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    const e = this.state.error;
    // A render failure is the program's own, in the script engine's English ("Cannot read
    // properties of undefined"): that stays in the console line above.
    const message = failureText(e, '不明なエラー');
    return (
      <div className="vq-error" role="alert">
        <div className="vq-error__mark">!</div>
        <p className="vq-error__title">予期しないエラーが発生しました</p>
        <p className="vq-error__message">{message}</p>
        <button type="button" className="vq-error__retry" onClick={() => this.setState({ error: null, failed: false })}>
          再試行
        </button>
      </div>
    );
  }
}
