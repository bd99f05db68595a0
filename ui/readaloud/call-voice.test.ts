import { describe, expect, it } from "vitest";
import type { CallVoiceEvent, CallVoiceOpened, OwnVoiceAnswer, OwnVoiceFailure } from "../host/voice";
import { createAppStore } from "../state/state";
import { CallSink } from "./call-sink";
import { CallVoice, CALL_VOICE_NOTICE_ID, OWN_VOICE_NOTICE_ID } from "./call-voice";

/** Opens the test answers by hand, and the devices made. */
function rig() {
  const store = createAppStore();
  const sink = new CallSink();
  const opens: { onEvent: (event: CallVoiceEvent) => void; answer: (opened: CallVoiceOpened) => void }[] = [];
  const closed: number[] = [];
  const played: number[][] = [];
  let stops = 0;
  const lines: string[] = [];
  /** The host's own-voice calls, answered by hand. */
  const own: { device: number; on: boolean; microphoneId: string | null; answer: (a: OwnVoiceAnswer) => void }[] = [];
  const device = (n: number) => ({
    play: (samples: Int16Array) => (played.push([n, samples.length]), played.length),
    flush: () => 0,
    ownVoice: (on: boolean, microphoneId: string | null) =>
      new Promise<OwnVoiceAnswer>((answer) => own.push({ device: n, on, microphoneId, answer })),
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
  return { store, sink, opens, closed, played, device, own, lines, unsubscribe, tick, stops: () => stops };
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

describe("my own voice in Ardeno voice", () => {
  const ownPhase = (r: ReturnType<typeof rig>) => r.store.get().ownVoice;
  const ownNotices = (r: ReturnType<typeof rig>) =>
    r.store
      .get()
      .notices.filter((n) => n.id === OWN_VOICE_NOTICE_ID)
      .map((n) => n.key);
  const calls = (r: ReturnType<typeof rig>) => r.own.map(({ device, on, microphoneId }) => [device, on, microphoneId]);
  async function ready(r: ReturnType<typeof rig>, n = 1) {
    r.opens[n - 1]!.answer({ ok: true, device: r.device(n) });
    await r.tick();
  }

  it("goes in once the device is ready, follows the microphone lane's choice, and comes out when turned off", async () => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true, sendOwnVoice: true });
    expect(calls(r)).toEqual([]);
    await ready(r);
    expect([calls(r), ownPhase(r)]).toEqual([[[1, true, null]], { phase: "mixing" }]);
    r.own[0]!.answer({ ok: true });
    await r.tick();
    expect(ownPhase(r)).toEqual({ phase: "on" });

    r.store.update({ microphoneId: "usb" });
    r.store.update({ readAloud: true }); // anything else changes nothing
    await r.tick();
    r.own[1]!.answer({ ok: true });
    await r.tick();
    r.store.update({ sendOwnVoice: false });
    await r.tick();
    expect(calls(r)).toEqual([
      [1, true, null],
      [1, true, "usb"],
      [1, false, null],
    ]);
    expect(ownPhase(r)).toEqual({ phase: "off" });
  });

  it("asks the host one change at a time, and an answer overtaken by a later change is not shown", async () => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true });
    await ready(r);
    r.store.update({ sendOwnVoice: true });
    await r.tick();
    r.store.update({ sendOwnVoice: false });
    r.store.update({ sendOwnVoice: true, microphoneId: "headset" });
    await r.tick();
    expect(calls(r)).toEqual([[1, true, null]]);
    r.own[0]!.answer({ ok: false, failure: "microphone", detail: "no default microphone" });
    await r.tick();
    // The one in between was overtaken before its turn: never sent.
    expect(calls(r)).toEqual([
      [1, true, null],
      [1, true, "headset"],
    ]);
    expect([ownPhase(r), ownNotices(r)]).toEqual([{ phase: "mixing" }, []]);
    r.own[1]!.answer({ ok: true });
    await r.tick();
    expect(ownPhase(r)).toEqual({ phase: "on" });
  });

  it.each<[OwnVoiceFailure, string, string]>([
    ["microphone", "microphone", "callVoice.ownVoiceFailedMicrophone"],
    ["permission", "permission", "callVoice.ownVoiceFailedPermission"],
    ["unsupported", "unsupported", "callVoice.ownVoiceFailedUnsupported"],
    ["no_server", "failed", "callVoice.ownVoiceFailed"],
    ["failed", "failed", "callVoice.ownVoiceFailed"],
  ])("refused for %s: says why, and the translation still goes into the call", async (failure, problem, key) => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true, sendOwnVoice: true });
    await ready(r);
    r.own[0]!.answer({ ok: false, failure, detail: "load module-loopback: Access denied" });
    await r.tick();
    expect([ownPhase(r), ownNotices(r), phase(r)]).toEqual([{ phase: "failed", problem }, [key], { phase: "ready" }]);
    expect(r.lines.some((line) => line.includes("load module-loopback: Access denied"))).toBe(true);
    r.sink.play(Float32Array.from([0.5]), 48000);
    expect(r.played).toEqual([[1, 1]]);
    // Choosing another microphone tries again.
    r.store.update({ microphoneId: "usb" });
    await r.tick();
    expect(calls(r).at(-1)).toEqual([1, true, "usb"]);
  });

  it("goes with the device: ending the mode or losing the device turns it off without asking the host", async () => {
    const r = rig();
    r.store.update({ conversation: true, speakIntoCall: true, sendOwnVoice: true });
    await ready(r);
    r.own[0]!.answer({ ok: false, failure: "permission", detail: "" });
    await r.tick();
    r.opens[0]!.onEvent({ kind: "ended", detail: "the sound server went away" });
    await r.tick();
    expect([ownPhase(r), ownNotices(r), calls(r).length]).toEqual([{ phase: "off" }, [], 1]);

    // The mode on again: a new device, and my voice goes into it.
    r.store.update({ conversation: false });
    r.store.update({ conversation: true });
    await ready(r, 2);
    expect(calls(r).at(-1)).toEqual([2, true, null]);
    r.own[1]!.answer({ ok: true });
    await r.tick();
    r.store.update({ conversation: false });
    await r.tick();
    expect([ownPhase(r), r.closed, calls(r).length]).toEqual([{ phase: "off" }, [2], 2]);
  });
});
