import { describe, expect, it } from "vitest";
import { PlaybackSink } from "./sink";
import { FakeAudioContext } from "./testing/fake-audio";

function rig() {
  const context = new FakeAudioContext();
  let made = 0;
  const sink = new PlaybackSink(() => {
    made += 1;
    return context;
  });
  const settled: string[] = [];
  const watch = (name: string) => void sink.drained().then(() => settled.push(name));
  const tick = () => new Promise<void>((r) => setTimeout(r, 0));
  return { context, sink, settled, watch, tick, made: () => made };
}

const chunk = (seconds: number, rate = 48000) => new Float32Array(Math.round(seconds * rate)).fill(0.25);

describe("PlaybackSink", () => {
  it("plays chunks back to back from 0.05 s after the first call, and drains after the last", async () => {
    const { context, sink, settled, watch, tick } = rig();
    context.currentTime = 2;
    for (let i = 0; i < 3; i++) sink.play(chunk(0.1), 48000);
    expect(context.started.map((s) => s.startAt)).toEqual([2.05, 2.15, 2.25].map((t) => expect.closeTo(t, 9)));
    watch("a");
    context.advanceTo(2.34);
    await tick();
    expect(settled).toEqual([]);
    context.advanceTo(2.35);
    await tick();
    expect(settled).toEqual(["a"]);
  });

  it("drains at once when nothing plays", async () => {
    const { settled, watch, tick } = rig();
    watch("idle");
    await tick();
    expect(settled).toEqual(["idle"]);
  });

  it("starts a late chunk 0.05 s after it arrives, not at the old end", () => {
    const { context, sink } = rig();
    sink.play(chunk(0.1), 48000);
    context.advanceTo(1);
    sink.play(chunk(0.1), 48000);
    expect(context.started[1]!.startAt).toBeCloseTo(1.05, 9);
  });

  it("stop silences everything, completes waiters in order, and forgets the old next start", async () => {
    const { context, sink, settled, watch, tick } = rig();
    sink.play(chunk(0.5), 48000);
    sink.play(chunk(0.5), 48000);
    watch("first");
    watch("second");
    context.advanceTo(0.3);
    sink.stop();
    expect(context.live()).toEqual([]);
    expect(context.started.every((s) => s.stopped)).toBe(true);
    await tick();
    expect(settled).toEqual(["first", "second"]);
    sink.play(chunk(0.1), 48000);
    expect(context.started[2]!.startAt).toBeCloseTo(0.35, 9);
  });

  it("ignores a chunk that already ended when stopping", () => {
    const { context, sink } = rig();
    sink.play(chunk(0.1), 48000);
    sink.play(chunk(0.1), 48000);
    context.advanceTo(0.16); // the first ended; its handler left the set
    expect(() => sink.stop()).not.toThrow();
  });

  it("ignores an empty chunk entirely", async () => {
    const { context, sink, settled, watch, tick, made } = rig();
    sink.play(new Float32Array(0), 48000);
    expect(made()).toBe(0);
    sink.unlock();
    sink.play(new Float32Array(0), 48000);
    expect(context.started).toEqual([]);
    watch("x");
    await tick();
    expect(settled).toEqual(["x"]);
  });

  it("copies the samples, at the rate given, into its own one-channel buffer", () => {
    const { context, sink } = rig();
    const samples = Float32Array.from([0.1, 0.2, 0.3]);
    sink.play(samples, 24000);
    samples.fill(0);
    const source = context.started[0]!;
    expect([...source.buffer!.samples]).toEqual([...Float32Array.from([0.1, 0.2, 0.3])]);
    expect(source.buffer!.sampleRate).toBe(24000);
    expect(source.connectedTo).toBe(context.destination);
  });

  it("creates one context, resumes it while suspended, and keeps scheduling when resuming is refused", async () => {
    const { context, sink, tick, made } = rig();
    context.refuseResume = true;
    sink.unlock();
    sink.play(chunk(0.1), 48000);
    await tick();
    expect(made()).toBe(1);
    expect(context.resumeCalls).toBe(2);
    expect(context.started).toHaveLength(1);
    context.refuseResume = false;
    sink.unlock();
    sink.play(chunk(0.1), 48000);
    expect(context.resumeCalls).toBe(3);
    expect(context.state).toBe("running");
  });
});
