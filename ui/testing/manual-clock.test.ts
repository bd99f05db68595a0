// Tests of the manual clock.
import { describe, expect, it } from "vitest";
import { ManualClock, MANUAL_CLOCK_START_MS } from "./manual-clock";

describe("ManualClock", () => {
  it("starts at a fixed time and moves only when advanced", () => {
    const clock = new ManualClock();
    expect(clock.now()).toBe(MANUAL_CLOCK_START_MS);
    clock.advance(250);
    expect(clock.now()).toBe(MANUAL_CLOCK_START_MS + 250);
  });

  it("fires due timers in due order, ties in the order they were set", () => {
    const clock = new ManualClock(0);
    const fired: string[] = [];
    clock.after(30, () => fired.push("c"));
    clock.after(10, () => fired.push("a"));
    clock.after(10, () => fired.push("b"));
    clock.after(31, () => fired.push("late"));
    clock.advance(30);
    expect(fired).toEqual(["a", "b", "c"]);
    expect(clock.pending()).toBe(1);
  });

  it("shows each callback its own due time and runs timers it sets within the step", () => {
    const clock = new ManualClock(0);
    const seen: number[] = [];
    clock.after(10, () => {
      seen.push(clock.now());
      clock.after(5, () => seen.push(clock.now()));
    });
    clock.advance(100);
    expect(seen).toEqual([10, 15]);
    expect(clock.now()).toBe(100);
  });

  it("cancels before running, and cancel afterwards or twice does nothing", () => {
    const clock = new ManualClock(0);
    let runs = 0;
    const a = clock.after(10, () => runs++);
    a.cancel();
    a.cancel();
    const b = clock.after(10, () => runs++);
    clock.advance(10);
    b.cancel();
    b.cancel();
    expect(runs).toBe(1);
    expect(clock.pending()).toBe(0);
  });

  it("works with now and after handed on alone", () => {
    const clock = new ManualClock(0);
    const { now, after } = clock;
    let runs = 0;
    after(5, () => runs++);
    clock.advance(5);
    expect(now()).toBe(5);
    expect(runs).toBe(1);
  });

  it("runs zero and negative delays on the next advance, not at once", () => {
    const clock = new ManualClock(0);
    let runs = 0;
    clock.after(0, () => runs++);
    clock.after(-5, () => runs++);
    expect(runs).toBe(0);
    expect(clock.nextDelay()).toBe(0);
    clock.flush();
    expect(runs).toBe(2);
  });
});
