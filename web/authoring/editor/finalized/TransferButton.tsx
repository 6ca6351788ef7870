// The button that pastes the report into the reporting system under the main window.
import { useState } from 'react';
import { CheckIcon, ExitIcon } from '../../../platform';
import { transferFailureText, transferReport, useOneTransfer } from '../../shared';
import './finalized.css';

export interface TransferButtonProps {
  /** Exactly what is pasted: the text the pane shows. */
  text: string;
}

export function TransferButton({ text }: TransferButtonProps) {
  const [done, setDone] = useState(false);
  const [sending, transfer] = useOneTransfer();
  const [failure, setFailure] = useState<string | null>(null);

  if (done) {
    return (
      <div className="vq-final-transfer-done" role="status">
        <CheckIcon />
        レポートシステムへの転送が完了しました
      </div>
    );
  }

  const press = () =>
    transfer(() => {
      setFailure(null);
      return transferReport(text).then(
        () => setDone(true),
        // Told under the button, which stays so the doctor can press it again.
        (e: unknown) => setFailure(transferFailureText(e)),
      );
    });

  return (
    <>
      <button type="button" className="vq-final-transfer" disabled={sending} onClick={press}>
        <ExitIcon />
        レポートシステムへ転送
      </button>
      {failure !== null ? (
        <p className="vq-final-transfer-error" role="alert">
          {failure}
        </p>
      ) : null}
    </>
  );
}
