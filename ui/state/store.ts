// The observable store: one current record, replaced (never mutated) on every update,
// and subscribers called synchronously in subscription order. Imports no UI library; views bind
// to it through select.ts (plain) or use-selected.ts (Preact).

export type Patch<S> = Partial<S>;
export type Listener<S> = (state: S) => void;

export interface Store<S extends object> {
  /** The current record itself; callers treat it as read-only. */
  get(): S;
  /**
   * Replaces the record by a shallow copy with every field of the patch replaced, then calls
   * every subscriber once, in subscription order, also when the patch changed nothing.
   */
  update(patch: Patch<S> | ((current: S) => Patch<S>)): void;
  /** Adds a listener; the returned operation removes it. */
  subscribe(listener: Listener<S>): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  // Each subscription is its own entry, so the same function subscribed twice is called twice
  // and each unsubscribe removes only its own entry.
  let listeners: ReadonlyArray<{ listener: Listener<S> }> = [];

  return {
    get: () => state,
    update(patch) {
      const fields = typeof patch === "function" ? patch(state) : patch;
      state = { ...state, ...fields };
      const current = state;
      // A snapshot: subscribing or unsubscribing inside a listener affects the next update only.
      for (const entry of listeners) entry.listener(current);
    },
    subscribe(listener) {
      const entry = { listener };
      listeners = [...listeners, entry];
      return () => {
        listeners = listeners.filter((e) => e !== entry);
      };
    },
  };
}
