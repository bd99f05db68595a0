// Tests of the store selection hook.
import { render } from "preact";
import { act } from "preact/test-utils";
import { afterEach, describe, expect, it } from "vitest";
import { createStore, type Store } from "../state/store";
import { useSelected } from "./use-selected";

interface S {
  rows: readonly string[];
  other: number;
}

let host: HTMLElement | null = null;

afterEach(() => {
  if (host) render(null, host);
  host?.remove();
  host = null;
});

function mount(store: Store<S>, select: (s: S) => unknown = (s) => s.rows) {
  const renders: unknown[] = [];
  function View() {
    const value = useSelected(store, select);
    renders.push(value);
    return <p>{JSON.stringify(value)}</p>;
  }
  host = document.createElement("div");
  document.body.append(host);
  const target = host;
  act(() => render(<View />, target));
  return { renders, text: () => target.textContent };
}

describe("useSelected", () => {
  it("re-renders only when the selected value changes identity", () => {
    const store = createStore<S>({ rows: [], other: 0 });
    const view = mount(store);
    expect(view.renders).toHaveLength(1);
    act(() => store.update({ other: 1 }));
    act(() => store.update({}));
    expect(view.renders).toHaveLength(1);
    act(() => store.update({ rows: ["a"] }));
    expect(view.renders).toHaveLength(2);
    expect(view.text()).toBe('["a"]');
    act(() => store.update({ rows: ["a"] })); // equal content, new list
    expect(view.renders).toHaveLength(3);
  });

  it("catches an update that lands between the first render and the subscription", () => {
    const store = createStore<S>({ rows: [], other: 0 });
    let first = true;
    const view = mount(store, (s) => {
      if (first) {
        first = false;
        store.update({ rows: ["early"] }); // lands before the effect subscribes
        return s.rows;
      }
      return s.rows;
    });
    expect(view.text()).toBe('["early"]');
  });

  it("stops listening when unmounted", () => {
    const store = createStore<S>({ rows: [], other: 0 });
    let listeners = 0;
    const counting: Store<S> = {
      get: store.get,
      update: store.update,
      subscribe(listener) {
        listeners++;
        const stop = store.subscribe(listener);
        return () => {
          listeners--;
          stop();
        };
      },
    };
    mount(counting);
    expect(listeners).toBe(1);
    act(() => render(null, host as HTMLElement));
    expect(listeners).toBe(0);
  });
});
