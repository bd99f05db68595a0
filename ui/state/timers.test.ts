// Tests of the system timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { systemTimers } from "./timers";

describe("systemTimers", () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.UTC(2025, 0, 31, 9, 5, 7, 123));
  });
  afterEach(() => vi.useRealTimers());

  it("reads the wall clock in epoch milliseconds", () => {
    expect(systemTimers().now()).toBe(Date.UTC(2025, 0, 31, 9, 5, 7, 123));
  });

  it("runs a callback once after the delay", () => {
    const timers = systemTimers();
    let runs = 0;
    timers.after(100, () => runs++);
    vi.advanceTimersByTime(99);
    expect(runs).toBe(0);
    vi.advanceTimersByTime(1);
    vi.advanceTimersByTime(1000);
    expect(runs).toBe(1);
  });

  it("cancels before running; cancel afterwards or twice does nothing", () => {
    const timers = systemTimers();
    let runs = 0;
    const cancelled = timers.after(50, () => runs++);
    cancelled.cancel();
    cancelled.cancel();
    const ran = timers.after(50, () => runs++);
    vi.advanceTimersByTime(50);
    ran.cancel();
    ran.cancel();
    expect(runs).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });
});
