// One transfer at a time from a transfer button: while one runs the button rests and a further
// press does nothing. The shell would answer it at once that a transfer is running, and that
// answer could land after the first one's and stand in for its real outcome.
import { useRef, useState } from 'react';

export function useOneTransfer(): [sending: boolean, press: (transfer: () => unknown) => void] {
  const [sending, setSending] = useState(false);
  const inFlight = useRef(false);
  const press = (transfer: () => unknown) => {
    if (inFlight.current) return;
    inFlight.current = true;
    setSending(true);
    void new Promise((resolve) => resolve(transfer())).finally(() => {
      inFlight.current = false;
      setSending(false);
    });
  };
  return [sending, press];
}
