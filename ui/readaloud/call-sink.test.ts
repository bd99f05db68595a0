import { describe, expect, it } from "vitest";
import { CallSink, toInt16, type CallVoiceOutput } from "./call-sink";

/** A device that numbers what it is given, as the host adapter does. */
class FakeDevice implements CallVoiceOutput {
  readonly played: number[][] = [];
  flushes = 0;
  private seq = 0;
  play(samples: Int16Array): number {
    this.played.push([...samples]);
    return ++this.seq;
  }
  flush(): number {
    this.flushes += 1;
    return ++this.seq;
  }
}

function rig() {
  const sink = new CallSink();
  const device = new FakeDevice();
  const done: string[] = [];
  const watch = (name: string) => void sink.drained().then(() => done.push(name));
  const tick = () => new Promise<void>((r) => setTimeout(r, 0));
  return { sink, device, done, watch, tick };
}

describe("CallSink", () => {
  it("turns float samples into 16-bit ones, clipping what lies outside [-1, 1]", () => {
    expect([...toInt16(Float32Array.from([0, 0.25, -0.25, 1, -1, 1.5, -2]))]).toEqual([0, 8192, -8192, 32767, -32767, 32767, -32767]);
  });

  it("has drained only once the host has played the last samples handed over", async () => {
    const { sink, device, done, watch, tick } = rig();
    sink.attach(device);
    sink.play(Float32Array.from([0.1]), 48000);
    sink.play(Float32Array.from([0.2]), 48000);
    watch("a");
    sink.drainedTo(1);
    await tick();
    expect(done).toEqual([]);
    sink.drainedTo(2);
    await tick();
    expect(done).toEqual(["a"]);
    watch("after");
    await tick();
    expect(done).toEqual(["a", "after"]);
  });

  it("stop flushes the device and lets every waiter go at once", async () => {
    const { sink, device, done, watch, tick } = rig();
    sink.attach(device);
    sink.play(Float32Array.from([0.1]), 48000);
    watch("a");
    sink.stop();
    await tick();
    expect([device.flushes, done]).toEqual([1, ["a"]]);
  });

  it("without a device plays nothing and is always drained; losing the device ends the wait", async () => {
    const { sink, device, done, watch, tick } = rig();
    sink.play(Float32Array.from([0.1]), 48000);
    watch("none");
    sink.attach(device);
    sink.play(Float32Array.from([0.1]), 48000);
    watch("lost");
    sink.attach(null);
    await tick();
    expect([device.played.length, done]).toEqual([1, ["none", "lost"]]);
  });
});
