// The Preact binding of select.ts: a hook that re-renders its component only when the selected
// value changes identity.
import { useEffect, useReducer, useRef } from "preact/hooks";
import type { Store } from "../state/store";

export function useSelected<S extends object, T>(store: Store<S>, select: (state: S) => T): T {
  // Selected on every render, so a selector that depends on props is always current.
  const selected = select(store.get());
  const last = useRef(selected);
  last.current = selected;
  const selector = useRef(select);
  selector.current = select;
  const [, rerender] = useReducer((n: number) => n + 1, 0);

  useEffect(() => {
    const check = (state: S) => {
      if (!Object.is(selector.current(state), last.current)) rerender(undefined);
    };
    const unsubscribe = store.subscribe(check);
    check(store.get()); // an update between render and subscription is not missed
    return unsubscribe;
  }, [store]);

  return selected;
}
