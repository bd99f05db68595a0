// Tests of watching a selection of the store.
import { describe, expect, it } from "vitest";
import { watchSelection } from "./select";
import { createStore } from "./store";

describe("watchSelection", () => {
  it("reports a change only when the selected value changes identity", () => {
    const store = createStore({ rows: [] as readonly string[], other: 0 });
    const seen: Array<readonly string[]> = [];
    const selection = watchSelection(
      store,
      (s) => s.rows,
      (rows) => seen.push(rows),
    );
    store.update({ other: 1 });
    store.update({});
    expect(seen).toHaveLength(0);
    const rows = ["a"];
    store.update({ rows });
    expect(seen).toEqual([rows]);
    store.update({ rows: ["a"] }); // same content, new list: a change
    expect(seen).toHaveLength(2);
    expect(selection.current()).toBe(store.get().rows);
  });

  it("notices an update that lands between creation and subscription", () => {
    const store = createStore({ n: 0 });
    const seen: number[] = [];
    // The selector runs at creation (n 0); an update inside the first selection simulates
    // a write landing before the subscription is made.
    let first = true;
    watchSelection(
      store,
      (s) => {
        if (first) {
          first = false;
          store.update({ n: 5 });
          return 0;
        }
        return s.n;
      },
      (n) => seen.push(n),
    );
    expect(seen).toEqual([5]);
  });

  it("stops reporting after stop", () => {
    const store = createStore({ n: 0 });
    const seen: number[] = [];
    const selection = watchSelection(
      store,
      (s) => s.n,
      (n) => seen.push(n),
    );
    selection.stop();
    store.update({ n: 1 });
    expect(seen).toEqual([]);
  });
});
