// Tests of the store and the application state.
import { describe, expect, it } from "vitest";
import { createStore } from "./store";
import { createAppStore, createOverlayStore, initialAppState } from "./state";

describe("createStore", () => {
  it("replaces the record by a shallow copy with the patched fields", () => {
    const store = createStore({ a: 1, b: [1, 2] as readonly number[] });
    const before = store.get();
    store.update({ a: 2 });
    expect(store.get()).not.toBe(before);
    expect(store.get()).toEqual({ a: 2, b: [1, 2] });
    expect(store.get().b).toBe(before.b);
    expect(before.a).toBe(1);
  });

  it("accepts a function of the current record", () => {
    const store = createStore({ count: 1 });
    store.update((s) => ({ count: s.count + 1 }));
    store.update((s) => ({ count: s.count * 10 }));
    expect(store.get().count).toBe(20);
  });

  it("calls subscribers synchronously, in subscription order, with the new record", () => {
    const store = createStore({ n: 0 });
    const calls: string[] = [];
    store.subscribe((s) => calls.push(`first ${s.n}`));
    store.subscribe((s) => calls.push(`second ${s.n}`));
    store.update({ n: 1 });
    calls.push("after update");
    expect(calls).toEqual(["first 1", "second 1", "after update"]);
  });

  it("notifies every subscriber once on an empty patch", () => {
    const store = createStore({ n: 0 });
    let calls = 0;
    store.subscribe(() => calls++);
    store.subscribe(() => calls++);
    store.update({});
    expect(calls).toBe(2);
  });

  it("stops notifying after unsubscribe, and unsubscribing twice is harmless", () => {
    const store = createStore({ n: 0 });
    const seen: number[] = [];
    const stop = store.subscribe((s) => seen.push(s.n));
    store.update({ n: 1 });
    stop();
    stop();
    store.update({ n: 2 });
    expect(seen).toEqual([1]);
  });

  it("keeps the same listener subscribed twice as two subscriptions", () => {
    const store = createStore({ n: 0 });
    let calls = 0;
    const listener = () => calls++;
    const stopFirst = store.subscribe(listener);
    store.subscribe(listener);
    stopFirst();
    store.update({ n: 1 });
    expect(calls).toBe(1);
  });

  it("lets a listener unsubscribe another during a notification without skipping anyone now", () => {
    const store = createStore({ n: 0 });
    const calls: string[] = [];
    let stopB = () => {};
    store.subscribe(() => {
      calls.push("a");
      stopB();
    });
    stopB = store.subscribe(() => calls.push("b"));
    store.update({ n: 1 });
    store.update({ n: 2 });
    expect(calls).toEqual(["a", "b", "a"]);
  });
});

describe("AppState", () => {
  it("gives each store its own lists", () => {
    expect(createAppStore().get().rows).not.toBe(createAppStore().get().rows);
  });

  it("differs in the overlay's store only in overlayOpen", () => {
    expect(createOverlayStore().get()).toEqual({ ...initialAppState(), overlayOpen: true });
    expect(createAppStore().get().overlayOpen).toBe(false);
  });
});
