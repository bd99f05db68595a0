// Selecting one value of a store for a view: the view re-renders only when the selected value
// is a different object (identity, not content). Imports no UI library.
import type { Store } from "./store";

export interface Selection<T> {
  /** The value selected last. */
  current(): T;
  /** Ends the subscription. */
  stop(): void;
}

/**
 * Takes the selection now, again right after subscribing (so an update in between is not missed)
 * and on every notification; calls `onChange` whenever the new value is not identical to the last.
 */
export function watchSelection<S extends object, T>(store: Store<S>, select: (state: S) => T, onChange: (value: T) => void): Selection<T> {
  let last = select(store.get());
  const check = (state: S) => {
    const next = select(state);
    if (Object.is(next, last)) return;
    last = next;
    onChange(next);
  };
  const stop = store.subscribe(check);
  check(store.get());
  return { current: () => last, stop };
}
