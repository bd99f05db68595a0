import { describe, expect, it } from "vitest";
import type { CallVoiceEvent, CallVoiceOpened } from "../host/voice";
import { createAppStore } from "../state/state";
import { CallSink } from "./call-sink";
import { CallVoice, CALL_VOICE_NOTICE_ID } from "./call-voice";

/** Opens the test answers by hand, and the devices made. */
function rig() {
  const store = createAppStore();
  const sink = new CallSink();
  const opens: { onEvent: (event: CallVoiceEvent) => void; answer: (opened: CallVoiceOpened) => void }[] = [];
  const closed: number[] = [];
  const played: number[][] = [];
  let stops = 0;
  const lines: string[] = [];
  const device = (n: number) => ({
    play: (samples: Int16Array) => (played.push([n, samples.length]), played.length),
    flush: () => 0,
    close: async () => void closed.push(n),
  });
  const voice = new CallVoice({
    store,
    open: (onEvent) => new Promise((answer) => opens.push({ onEvent, answer })),
    sink,
    onClosed: () => (stops += 1),
    log: (line) => lines.push(line),
  });
  const unsubscribe = voice.start();
  const tick = () => new Promise<void>((r) => setTimeout(r, 0));
  return { store, sink, opens, closed, played, device, lines, unsubscribe, tick, stops: () => stops };
}

const phase = (r: ReturnType<typeof rig>) => r.store.get().callVoice;
const notices = (r: ReturnType<typeof rig>) =>
  r.store
    .get()
    .notices.filter((n) => n.id === CALL_VOICE_NOTICE_ID)
    .map((n) => n.key);

describe("Ardeno voice follows the settings", () => {
  it("exists only while conversation mode and speaking into the call are both on", async () => {
    const r = rig();
    r.store.update({ speakIntoCall: true });
    expect(r.opens.length).toBe(0);
    r.store.update({ conversation: true });
    expect([r.opens.length, phase(r)]).toEqual([1, { phase: "opening" }]);
    r.opens[0]!.answer({ ok: true, device: r.device(1) });
    await r.tick();
    expect(phase(r)).toEqual({ phase: "ready" });
    r.sink.play(Float32Array.from([0.5, 0.5]), 48000);
    expect(r.played).toEqual([[1, 2]]);

    r.store.update({ conversation: false });
    await r.tick();
    expect([r.closed, phase(r), r.stops()]).toEqual([[1], { phase: "off" }, 1]);
    r.sink.play(Float32Array.from([0.5]), 48000);
    expect(r.played.length).toBe(1);

    r.store.update({ conversation: true });
    r.store.update({ speakIntoCall: false });
    r.opens[1]!.answer({ ok: true, device: r.device(2) });
    await r.tick();
    // Turned off before the host answered: the late device goes at once and nothing plays into it.
    expect([r.closed, phase(r)]).toEqual([[1, 2], { phase: "off" }]);
  });

  it.each([
    ["permission", "callVoice.failedPermission"],
    ["unsupported", "callVoice.failedUnsupported"],
    ["no_server", "callVoice.failedNoServer"],
    ["failed", "callVoice.failed"],
  ] as const)("a device refused for %s says why, and turning the option off takes the notice away", async (failure, key) => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true });
    r.opens[0]!.answer({ ok: false, failure, detail: "load module-null-sink: failed" });
    await r.tick();
    expect([phase(r), notices(r)]).toEqual([{ phase: "failed", problem: failure }, [key]]);
    expect(r.lines.some((line) => line.includes("load module-null-sink: failed"))).toBe(true);
    r.store.update({ speakIntoCall: false });
    expect([phase(r), notices(r)]).toEqual([{ phase: "off" }, []]);
  });

  it("a host call that throws counts as a failure", async () => {
    const store = createAppStore();
    new CallVoice({
      store,
      open: () => Promise.reject(new Error("not found")),
      sink: new CallSink(),
      onClosed: () => {},
      log: () => {},
    }).start();
    store.update({ conversation: true, speakIntoCall: true });
    await new Promise<void>((r) => setTimeout(r, 0));
    expect(store.get().callVoice).toEqual({ phase: "failed", problem: "failed" });
  });

  it("passes the host's drained reports to the sink, and a device that went away stops the voice and says so", async () => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true });
    r.opens[0]!.answer({ ok: true, device: r.device(1) });
    await r.tick();
    r.sink.play(Float32Array.from([0.5]), 48000);
    let drained = false;
    void r.sink.drained().then(() => (drained = true));
    r.opens[0]!.onEvent({ kind: "drained", seq: 1 });
    await r.tick();
    expect(drained).toBe(true);

    r.opens[0]!.onEvent({ kind: "ended", detail: "the sound server went away" });
    expect([phase(r), notices(r), r.stops()]).toEqual([{ phase: "failed", problem: "ended" }, ["callVoice.ended"], 1]);
    r.sink.play(Float32Array.from([0.5]), 48000);
    expect(r.played.length).toBe(1);
  });
});
