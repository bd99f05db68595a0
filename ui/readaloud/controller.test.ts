import { describe, expect, it } from "vitest";
import { cloudErrorNotice } from "../engine/classify";
import type { CloudError } from "../engine/cloud-error";
import type { KeyResult } from "../engine/keys";
import { cloudFailure, rateLimited, upstreamError } from "../engine/testing/fake-keys";
import { createAppStore, type AppState, type CaptionRow, type Lane } from "../state/state";
import { ManualClock } from "../testing/manual-clock";
import { ReadAloudController } from "./controller";
import { cancelMessage } from "./synthesis";
import { FakeTextSockets, floatAudio } from "./testing/fake-text-socket";
import { ENDPOINT, RecordingSink, settle } from "./testing/speaker-rig";

const grant = (apiKey: string): KeyResult => ({
  ok: true,
  value: { apiKey, expiresAt: Date.UTC(2030, 0, 1), sessionId: null, maxSessionSeconds: null },
});

/** Key requests the test answers one by one (or at once with `auto`). */
class Keys {
  auto = true;
  private count = 0;
  readonly requests: { resolve(r: KeyResult): void }[] = [];
  readonly failWith: KeyResult[] = [];
  throwWith: Error | null = null;
  mint = (): Promise<KeyResult> => {
    const n = ++this.count;
    if (this.throwWith) return Promise.reject(this.throwWith);
    if (this.auto) return Promise.resolve(this.failWith.shift() ?? grant(`key-${n}`));
    return new Promise((resolve) => this.requests.push({ resolve }));
  };
  get made(): number {
    return this.count;
  }
}

function rig(state: Partial<AppState> = { readAloud: true, target: "de" }, keepKey = false) {
  const store = createAppStore();
  store.update(state);
  const clock = new ManualClock();
  const keys = new Keys();
  const sockets = new FakeTextSockets();
  const sink = new RecordingSink();
  const callSink = new RecordingSink();
  const lines: string[] = [];
  const controller = new ReadAloudController({
    store,
    mintKey: keys.mint,
    keepKey,
    openSocket: sockets.open,
    endpoint: ENDPOINT,
    sink,
    callSink,
    timers: clock,
    log: (l) => lines.push(l),
  });
  return { store, clock, keys, sockets, sink, callSink, lines, controller };
}

type Rig = ReturnType<typeof rig>;

let rowId = 0;
const row = (translation: string | null, original = "orig", target = "de", lane: Lane = "microphone"): CaptionRow => ({
  id: `r${++rowId}`,
  lane,
  original,
  translation,
  target,
});

/** Speaks the active utterance to its end with one chunk and lets it drain. */
async function finishUtterance(r: Rig) {
  await settle();
  const socket = r.sockets.last();
  socket.acceptOpen();
  socket.push({ audio: floatAudio([0.5]), audio_end: true });
  await settle();
  r.sink.finish();
  await settle();
  return socket;
}

describe("rows to utterances", () => {
  it.each<[string, Partial<AppState>, (string | null)[], Record<string, unknown> | null]>([
    ["off", { readAloud: false, target: "de" }, ["Hallo"], null],
    ["no translation", { readAloud: true, target: "de" }, [null], null],
    ["German", { readAloud: true, target: "de" }, [null, "Hallo"], { language: "de", voice: "Mina", text: "Hallo" }],
    ["Chinese", { readAloud: true, target: "zh-Hans", voice: "Ruby" }, ["你好"], { language: "zh", voice: "Ruby", text: "你好" }],
    ["Portuguese", { readAloud: true, target: "pt", speechPace: "faster" }, ["Olá"], { language: "pt", speed: 1.15 }],
    [
      "a voice from an older version",
      { readAloud: true, target: "en", voice: "Zelda", speechPace: "fastest" },
      ["Hi"],
      { voice: "Mina", speed: 1.3 },
    ],
    ["natural pace", { readAloud: true, target: "en", speechPace: "natural" }, ["Hi"], { speed: null }],
  ])("%s", async (_, state, translations, expected) => {
    const r = rig(state);
    r.controller.rowsAdded(translations.map((t) => row(t, "orig", state.target ?? "de")));
    await settle();
    if (expected === null) {
      expect(r.keys.made).toBe(0);
      expect(r.sockets.all).toEqual([]);
      return;
    }
    const socket = r.sockets.last();
    socket.acceptOpen();
    const [config, text] = socket.messages();
    // A missing speed key shows as null.
    expect({ ...config, ...text, speed: config!.speed ?? null }).toMatchObject(expected);
  });

  it("in a conversation reads the other person's rows in their own target, never my own words", async () => {
    // The store's target is my language; each row says what it was translated into.
    const r = rig({ readAloud: true, target: "en", conversation: true, theirLanguage: "es" });
    r.controller.rowsAdded([row("Hola.", "Hello.", "es", "microphone"), row("Good evening.", "Buenas tardes.", "en", "system")]);
    const spoken = await finishUtterance(r);
    expect(spoken.messages()[0]).toMatchObject({ language: "en" });
    expect(spoken.messages()[1]!.text).toBe("Good evening.");
    await settle();
    expect(r.sockets.all).toHaveLength(1);
  });

  it.each<[string, Partial<AppState>, { speakers: string[]; call: string[] }]>([
    [
      "without the call option, my words are not read at all",
      { readAloud: true, speakIntoCall: false },
      { speakers: ["Evening."], call: [] },
    ],
    [
      "with Ardeno voice ready, my words go into the call and theirs to my speakers",
      { readAloud: true, speakIntoCall: true, callVoice: { phase: "ready" } },
      { speakers: ["Evening."], call: ["Hola."] },
    ],
    [
      "into the call even with read-aloud off, which keeps their words off my speakers",
      { readAloud: false, speakIntoCall: true, callVoice: { phase: "ready" } },
      { speakers: [], call: ["Hola."] },
    ],
    [
      "a device that could not be made: my words fall back to the speakers",
      { readAloud: false, speakIntoCall: true, callVoice: { phase: "failed", problem: "unsupported" } },
      { speakers: ["Hola."], call: [] },
    ],
    [
      "while the device is still being made nothing of mine is read",
      { readAloud: false, speakIntoCall: true, callVoice: { phase: "opening" } },
      { speakers: [], call: [] },
    ],
  ])("in a conversation, %s", async (_, state, expected) => {
    const r = rig({ target: "en", conversation: true, theirLanguage: "es", ...state });
    r.controller.rowsAdded([row("Hola.", "Hello.", "es", "microphone"), row("Evening.", "Tardes.", "en", "system")]);
    await settle();
    for (const socket of r.sockets.all) {
      socket.acceptOpen();
      socket.push({ audio: floatAudio([0.5]), audio_end: true });
    }
    await settle();
    const textOf = (socket: (typeof r.sockets.all)[number]) => socket.messages()[1]!.text;
    const heard = r.sockets.all.map(textOf);
    expect([...heard].sort()).toEqual([...expected.speakers, ...expected.call].sort());
    // Each side's audio reached its own sink.
    expect([r.sink.chunks.length, r.callSink.chunks.length]).toEqual([expected.speakers.length, expected.call.length]);
    // Only what my speakers play silences the lanes.
    expect(r.controller.echoGate()).toBe(expected.speakers.length > 0);
  });

  it("speaks translations only, each row once, in order", async () => {
    const r = rig({ readAloud: true, target: "fr" });
    r.controller.rowsAdded([row("Un.", "One."), row("x".repeat(300), "Two.")]);
    const first = await finishUtterance(r);
    const second = await finishUtterance(r);
    expect(first.messages()[1]!.text).toBe("Un.");
    expect(second.messages()[1]!.text).toBe("x".repeat(300));
    expect(r.sockets.all).toHaveLength(2);
  });
});

describe("keys", () => {
  it("uses one key per utterance, the next one minted ahead as a spare", async () => {
    const r = rig();
    r.controller.rowsAdded([row("Eins.")]);
    await finishUtterance(r);
    expect(r.keys.made).toBe(2); // its own and the spare
    r.controller.rowsAdded([row("Zwei.")]);
    await finishUtterance(r);
    expect(r.sockets.all.map((s) => s.apiKey)).toEqual(["key-1", "key-2"]);
    expect(r.keys.made).toBe(3);
  });

  it.each([
    ["younger than 4 minutes is used", 239_999, ["key-1", "key-2"]],
    ["4 minutes old is thrown away", 240_000, ["key-1", "key-3"]],
  ])("a spare %s", async (_, ageMs, used) => {
    const r = rig();
    r.controller.rowsAdded([row("Eins.")]);
    await finishUtterance(r);
    r.clock.advance(ageMs);
    r.controller.rowsAdded([row("Zwei.")]);
    await finishUtterance(r);
    expect(r.sockets.all.map((s) => s.apiKey)).toEqual(used);
  });

  it("a spare whose request failed is replaced by a new request", async () => {
    const r = rig();
    r.keys.failWith.push(grant("key-1"), cloudFailure(upstreamError));
    r.controller.rowsAdded([row("Eins.")]);
    await finishUtterance(r);
    r.controller.rowsAdded([row("Zwei.")]);
    await finishUtterance(r);
    expect(r.sockets.all.map((s) => s.apiKey)).toEqual(["key-1", "key-3"]);
    expect(r.store.get().readAloud).toBe(true);
  });

  it.each<[string, CloudError]>([
    ["rate limited", rateLimited],
    ["upstream error", upstreamError],
  ])("a refusal (%s) turns the toggle off with the service's notice and empties the queue", async (_, error) => {
    const r = rig();
    r.keys.failWith.push(cloudFailure(error));
    r.controller.rowsAdded([row("Eins."), row("x".repeat(300))]);
    await settle();
    expect(r.store.get().readAloud).toBe(false);
    expect(r.store.get().notices).toEqual([cloudErrorNotice("readAloud", error)]);
    expect(r.controller.speech.waiting()).toEqual([]);
    expect(r.sockets.all).toEqual([]);
    expect(r.lines).toContain("[read-aloud] tts utt-1 key failed; read-aloud stopped");
  });

  it("a key request that throws turns read-aloud off with its own notice and log line", async () => {
    const r = rig();
    r.keys.throwWith = new Error("bridge gone");
    r.controller.rowsAdded([row("Eins.")]);
    await settle();
    expect(r.store.get().readAloud).toBe(false);
    expect(r.store.get().notices).toEqual([{ id: "readAloud", level: "warning", key: "notice.readAloudOff" }]);
    expect(r.lines).toContain("[read-aloud] key failed: Error: bridge gone");
  });

  it("drops a spare still pending when read-aloud is turned off, and never uses it", async () => {
    const r = rig();
    r.controller.rowsAdded([row("Eins.")]);
    r.keys.auto = false; // the spare, requested once the first key arrived, stays pending
    await finishUtterance(r);
    expect(r.keys.requests).toHaveLength(1);
    r.controller.setEnabled(false);
    r.controller.setEnabled(true);
    r.controller.rowsAdded([row("Zwei.")]);
    r.keys.requests[0]!.resolve(grant("stale"));
    await settle();
    expect(r.sockets.all).toHaveLength(1);
    r.keys.requests[1]!.resolve(grant("fresh"));
    await settle();
    expect(r.sockets.last().apiKey).toBe("fresh");
  });
});

describe("a kept key (local engine)", () => {
  it("serves every utterance with one request and no spare", async () => {
    const r = rig(undefined, true);
    r.keys.auto = false;
    // Long enough not to be merged into one utterance while they wait.
    r.controller.rowsAdded([row("a".repeat(300)), row("b".repeat(300))]);
    await settle();
    r.controller.rowsAdded([row("c".repeat(300))]);
    expect(r.keys.requests).toHaveLength(1);
    r.keys.requests[0]!.resolve(grant("local-1"));
    for (let i = 0; i < 3; i++) await finishUtterance(r);
    expect(r.sockets.all.map((s) => s.apiKey)).toEqual(["local-1", "local-1", "local-1"]);
    expect(r.keys.made).toBe(1);
  });

  it.each<[string, (r: Rig) => Promise<void>]>([
    [
      "a minute before it expires",
      async (r) => {
        r.clock.advance(3_540_001);
      },
    ],
    [
      "once the engine no longer knows it",
      async (r) => {
        r.controller.rowsAdded([row("Zwei.")]);
        await settle();
        const socket = r.sockets.last();
        socket.acceptOpen();
        socket.push({ error_code: 401, error_type: "unauthenticated", error_message: "Invalid or missing API key." });
        await settle();
      },
    ],
  ])("is replaced %s", async (_, meanwhile) => {
    const r = rig(undefined, true);
    const hour = (apiKey: string): KeyResult => ({
      ok: true,
      value: { apiKey, expiresAt: r.clock.now() + 3_600_000, sessionId: null, maxSessionSeconds: null },
    });
    r.keys.failWith.push(hour("local-1"), hour("local-2"));
    r.controller.rowsAdded([row("Eins.")]);
    await finishUtterance(r);
    await meanwhile(r);
    r.controller.rowsAdded([row("Drei.")]);
    await finishUtterance(r);
    expect(r.sockets.last().apiKey).toBe("local-2");
    expect(r.keys.made).toBe(2);
  });

  it("a refused request turns read-aloud off, and the next start asks again", async () => {
    const r = rig(undefined, true);
    r.keys.failWith.push(cloudFailure(rateLimited));
    r.controller.rowsAdded([row("Eins.")]);
    await settle();
    expect(r.store.get().readAloud).toBe(false);
    r.controller.setEnabled(true);
    r.controller.rowsAdded([row("Zwei.")]);
    await finishUtterance(r);
    expect(r.sockets.all.map((s) => s.apiKey)).toEqual(["key-2"]);
  });
});

describe("echo gate", () => {
  async function speakingNow(r: Rig) {
    r.controller.rowsAdded([row("Eins.")]);
    await settle();
    const socket = r.sockets.last();
    socket.acceptOpen();
    socket.push({ audio: floatAudio([0.5]) });
    return socket;
  }

  it("goes on with the first audio, writes speaking, and stays on 400 ms after speaking stops", async () => {
    const r = rig();
    expect(r.controller.echoGate()).toBe(false);
    const socket = await speakingNow(r);
    expect(r.controller.echoGate()).toBe(true);
    expect(r.store.get().speaking).toBe(true);
    socket.push({ audio_end: true });
    await settle();
    r.sink.finish();
    await settle();
    expect(r.store.get().speaking).toBe(false);
    r.clock.advance(399);
    expect(r.controller.echoGate()).toBe(true);
    r.clock.advance(1);
    expect(r.controller.echoGate()).toBe(false);
  });

  it.each([
    [300, 0],
    [500, 100],
  ])("speaking again %i ms after it stopped leaves the gate off for %i ms", async (gapMs, offMs) => {
    const r = rig();
    const socket = await speakingNow(r);
    socket.push({ audio_end: true });
    await settle();
    r.sink.finish();
    await settle();
    let off = 0;
    for (let t = 0; t < gapMs; t += 10) {
      if (!r.controller.echoGate()) off += 10;
      r.clock.advance(10);
    }
    await speakingNow(r);
    expect(r.controller.echoGate()).toBe(true);
    expect(off).toBe(offMs);
  });
});

describe("on, off and session end", () => {
  it("turning off mid-sentence cuts the audio, cancels the stream and dismisses the notice", async () => {
    const r = rig();
    r.store.update({ notices: [{ id: "readAloud", level: "warning", key: "notice.readAloudFailed" }] });
    r.controller.rowsAdded([row("Eins."), row("x".repeat(300))]);
    await settle();
    const socket = r.sockets.last();
    socket.acceptOpen();
    socket.push({ audio: floatAudio([0.5]) });
    r.controller.setEnabled(false);
    expect(r.store.get().readAloud).toBe(false);
    expect(r.store.get().notices).toEqual([]);
    expect(r.sink.stops).toBe(1);
    expect(socket.sent.at(-1)).toBe(cancelMessage("utt-1"));
    expect(r.controller.speech.waiting()).toEqual([]);
    expect(r.store.get().speaking).toBe(false);
  });

  it("turning on starts nothing by itself", async () => {
    const r = rig({ readAloud: false, target: "de" });
    r.controller.setEnabled(true);
    await settle();
    expect(r.store.get().readAloud).toBe(true);
    expect(r.keys.made).toBe(0);
  });

  it("a session end stops speaking but leaves read-aloud on", async () => {
    const r = rig();
    r.controller.rowsAdded([row("Eins.")]);
    await settle();
    r.controller.sessionEnded();
    expect(r.sink.stops).toBe(1);
    expect(r.store.get().readAloud).toBe(true);
    expect(r.sockets.last().closedBy).toBe("client");
  });
});

describe("a failed sentence", () => {
  it.each([
    [
      { error_type: "internal_error", error_message: "oops" },
      "[read-aloud] sentence skipped: internal_error oops",
      { code: "internal_error" },
    ],
    [{ error_code: 503 }, "[read-aloud] sentence skipped: 503 ", { code: "503" }],
  ])("is logged and noticed, and read-aloud goes on", async (record, line, codePart) => {
    const r = rig();
    r.controller.rowsAdded([row("Eins."), row("x".repeat(300))]);
    await settle();
    r.sockets.last().acceptOpen();
    r.sockets.last().push(record);
    await settle();
    expect(r.lines).toContain(line);
    expect(r.store.get().notices).toEqual([{ id: "readAloud", level: "warning", key: "notice.readAloudFailed", ...codePart }]);
    expect(r.store.get().readAloud).toBe(true);
    expect(r.sockets.all).toHaveLength(2);
  });

  it("without a code shows the notice without one, and a second failure replaces it", async () => {
    const r = rig();
    r.controller.rowsAdded([row("Eins."), row("x".repeat(300))]);
    for (let i = 0; i < 2; i++) {
      await settle();
      r.sockets.last().acceptOpen();
      r.sockets.last().serverClose(1011, "");
    }
    await settle();
    expect(r.store.get().notices).toEqual([{ id: "readAloud", level: "warning", key: "notice.readAloudFailed" }]);
  });
});
