// A screen's state kept by a pure reducer, with the state as it is now for handlers that run
// between renders (a key press, a run's callback), not as it was at the last render.
import { useCallback, useRef, useState } from 'react';

export function useReducerState<S, A>(reducer: (state: S, action: A) => S, init: () => S): [S, (action: A) => void, () => S] {
  const current = useRef<{ state: S } | null>(null);
  current.current ??= { state: init() };
  const [state, setState] = useState(current.current.state);
  const dispatch = useCallback(
    (action: A) => {
      const box = current.current!;
      box.state = reducer(box.state, action);
      setState(box.state);
    },
    [reducer],
  );
  const getState = useCallback(() => current.current!.state, []);
  return [state, dispatch, getState];
}
