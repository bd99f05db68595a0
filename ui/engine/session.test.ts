// Tests of the session controller with fake captures, keys and speech service.
import { describe, expect, it } from "vitest";
import type { CaptureEvent } from "../host/capture";
import type { CaptionDraft, Lane } from "../state/state";
import { rateLimited } from "./testing/fake-keys";
import { sessionHarness } from "./testing/session-harness";
import { runFor, runUntil } from "./testing/sim";
import { silenceBlock } from "./testing/speech-audio";

type EndReason = Extract<CaptureEvent, { kind: "ended" }>["reason"];

const zeros = () => new Int16Array(1600);
const faintNoise = () => {
  const frame = new Int16Array(1600);
  for (let i = 0; i < 5; i++) frame.set(silenceBlock(), i * 320);
  return frame;
};

async function liveSession(h: ReturnType<typeof sessionHarness>) {
  void h.controller.start();
  await runUntil(h.clock, () => h.state().session.kind === "live", 10_000);
}

/** Binary frames sent after `from` on a socket, as sample arrays. */
function samplesSent(frames: Uint8Array[]): Int16Array[] {
  return frames.map((b) => new Int16Array(b.slice().buffer));
}

describe("starting", () => {
  it("asks to choose first when no target is set", async () => {
    const h = sessionHarness({ state: { target: null } });
    await h.controller.start();
    expect(h.notices()).toEqual([{ id: "session", level: "warning", key: "notice.chooseFirst" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
    expect(h.controller.isActive()).toBe(false);
    expect(h.host.captures).toHaveLength(0);
  });

  it("with both sources starts two lanes and is live only when both streams are", async () => {
    const h = sessionHarness({
      state: { source: "both" },
      speech: { handshakeMs: (n) => (n === 2 ? 2000 : 150) },
    });
    void h.controller.start();
    await runFor(h.clock, 1000);
    expect(h.state().session).toEqual({ kind: "starting" });
    expect(h.server.sockets.map((s) => s.state)).toEqual(["open", "connecting"]);
    await runFor(h.clock, 1500);
    expect(h.state().session).toMatchObject({ kind: "live", startedAtMs: expect.any(Number) });
    expect(h.viewKinds()).toEqual(["starting", "live"]);
    expect(h.host.captures.map((c) => [c.lane, c.options])).toEqual([
      ["microphone", { communications: true, forceEndpointLoopback: false }],
      ["system", { communications: false, forceEndpointLoopback: false }],
    ]);
    expect(h.keys.requests).toEqual([{ scene: "other" }, { scene: "other" }]);
    const start = h.server.sockets[0]!.startMessage();
    expect(start).toMatchObject({ language_hints: ["zh"], translation: { type: "one_way", target_language: "zh" } });
  });

  it("passes the chosen microphone and the spoken language", async () => {
    const h = sessionHarness({ state: { source: "room", spoken: "en", microphoneId: "usb-1", forceEndpointLoopback: true } });
    await liveSession(h);
    expect(h.host.captures[0]!.options).toEqual({ communications: false, forceEndpointLoopback: true, microphoneId: "usb-1" });
    expect(h.keys.requests[0]).toEqual({ scene: "room" });
    expect(h.server.sockets[0]!.startMessage()).toMatchObject({ language_hints: ["zh", "en"] });
  });

  it("shows the fallback notice once per chosen microphone", async () => {
    const h = sessionHarness({ state: { microphoneId: "usb-1" } });
    await liveSession(h);
    const capture = h.host.lastOf("microphone");
    capture.started("microphone", "Built-in", "chosen microphone unavailable: not found");
    expect(h.notices("micFallback")).toEqual([
      { id: "micFallback", level: "info", key: "notice.micFallback", params: { device: "Built-in" } },
    ]);
    expect(h.log).toContain('[microphone] capture microphone "Built-in" (fallback: chosen microphone unavailable: not found)');
  });
});

describe("capturing one app", () => {
  it("asks only the computer lane for the chosen app, with both sources too", async () => {
    const app = { name: "Firefox", binary: "firefox" };
    const h = sessionHarness({ state: { source: "both", captureApp: app, microphoneId: "usb-1" } });
    await liveSession(h);
    expect(h.host.captures.map((c) => [c.lane, c.options])).toEqual([
      ["microphone", { communications: true, forceEndpointLoopback: false, microphoneId: "usb-1" }],
      ["system", { communications: false, forceEndpointLoopback: false, app }],
    ]);
  });

  it("says in plain words while the app plays nothing and takes it back when it plays; the session runs on", async () => {
    const h = sessionHarness({ state: { source: "computer", captureApp: { name: "Firefox", binary: null } } });
    await liveSession(h);
    const capture = h.host.lastOf("system");
    capture.started("app_stream", "Firefox");
    capture.event({ kind: "app", playing: false });
    expect(h.notices("appGone")).toEqual([{ id: "appGone", level: "info", key: "notice.appGone", params: { app: "Firefox" } }]);
    capture.event({ kind: "app", playing: true });
    expect(h.notices("appGone")).toEqual([]);
    capture.event({ kind: "app", playing: false });
    expect(h.state().session.kind).toBe("live");
    expect(h.host.running()).toHaveLength(1);
    await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
    expect(h.notices("appGone")).toEqual([]);
  });

  it("choosing another app while listening opens the computer lane again for it", async () => {
    const h = sessionHarness({ state: { source: "computer" } });
    await liveSession(h);
    const lecture = { name: "Lecture", binary: "paplay" };
    await Promise.all([h.controller.choose({ captureApp: lecture }), runFor(h.clock, 3000)]);
    expect(h.host.running().map((c) => c.options.app)).toEqual([lecture]);
    expect(h.log).toContain('switch while listening: computer \u2192 zh-Hans \u21D2 computer \u2192 zh-Hans [app "Lecture"]');
    await Promise.all([h.controller.choose({ captureApp: { ...lecture } }), runFor(h.clock, 3000)]);
    expect(h.log.filter((l) => l.startsWith("switch while listening"))).toHaveLength(1);
  });
});

describe("captions", () => {
  it("become rows with ids and lanes, drafts per lane, and reach read-aloud", async () => {
    const h = sessionHarness({ state: { source: "both" } });
    await liveSession(h);
    await runFor(h.clock, 15_000);
    const rows = h.state().rows;
    expect(rows.length).toBeGreaterThan(4);
    expect(rows.map((r) => r.id)).toEqual(rows.map((_, i) => `r${i + 1}`));
    expect(new Set(rows.map((r) => r.lane))).toEqual(new Set(["microphone", "system"]));
    expect(rows[0]!.translation).toMatch(/^x\d+/);
    expect(h.rowBatches.flat()).toEqual(rows);
    const drafts = h.state().drafts;
    expect(drafts.length).toBeLessThanOrEqual(2);
    expect(new Set(drafts.map((d) => d.lane)).size).toBe(drafts.length);
    await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
    expect(h.state().drafts).toEqual([]);
  });
});

describe("conversation mode", () => {
  const call = { conversation: true, target: "en", theirLanguage: "es", source: "computer" } as const;

  it("translates my speech into their language and theirs into mine, each row and transcript entry with its target", async () => {
    const h = sessionHarness({ state: call });
    await liveSession(h);
    await runFor(h.clock, 15_000);
    // The source picker's choice does not matter: a call needs both sides.
    expect(h.host.captures.map((c) => c.lane)).toEqual(["microphone", "system"]);
    const [mine, theirs] = h.server.sockets.map((s) => s.startMessage());
    expect(mine).toMatchObject({ language_hints: ["es", "en"], translation: { target_language: "es" } });
    expect(theirs).toMatchObject({ language_hints: ["en", "es"], translation: { target_language: "en" } });
    const rows = h.state().rows;
    expect(new Set(rows.map((r) => `${r.lane}:${r.target}`))).toEqual(new Set(["microphone:es", "system:en"]));
    const entries = h.transcript.snapshot().entries;
    expect(entries.length).toBe(rows.length);
    expect(entries.every((e) => e.target === (e.lane === "microphone" ? "es" : "en"))).toBe(true);
  });

  it("on an English-only engine listens to my English alone and translates it into their language", async () => {
    const h = sessionHarness({ state: { ...call, target: "fr" }, englishOnly: true });
    await liveSession(h);
    await runFor(h.clock, 8000);
    expect(h.host.captures.map((c) => c.lane)).toEqual(["microphone"]);
    expect(h.server.sockets[0]!.startMessage()).toMatchObject({ language_hints: ["es", "en"], translation: { target_language: "es" } });
    expect(h.state().rows.length).toBeGreaterThan(0);
    expect(h.state().rows.every((r) => r.lane === "microphone" && r.target === "es")).toBe(true);
  });

  it.each([
    ["their language", { ...call, theirLanguage: null }],
    ["my language", { ...call, target: null }],
  ])("asks to choose first without %s", async (_, state) => {
    const h = sessionHarness({ state });
    await h.controller.start();
    expect(h.notices()).toEqual([{ id: "session", level: "warning", key: "notice.chooseFirst" }]);
    expect(h.host.captures).toHaveLength(0);
  });

  it("turned on while listening restarts the lanes with their own targets", async () => {
    const h = sessionHarness({ state: { source: "room", target: "en" } });
    await liveSession(h);
    await Promise.all([h.controller.choose({ conversation: true, theirLanguage: "de" }), runFor(h.clock, 3000)]);
    expect(h.log).toContain("switch while listening: room \u2192 en \u21D2 conversation en \u21C4 de (both)");
    expect(h.host.running().map((c) => c.lane)).toEqual(["microphone", "system"]);
    const targets = h.server.sockets
      .slice(1)
      .map((s) => (s.startMessage() as { translation: { target_language: string } }).translation.target_language);
    expect(targets).toEqual(["de", "en"]);
  });
});

describe("display of translations", () => {
  it("converts the trimmed translation of new rows and each draft translation part on its own; originals and shown rows stay", async () => {
    // Brackets show where each conversion began and ended.
    let converting = false;
    const h = sessionHarness({ displayTranslation: (text) => (converting ? `[${text}]` : text) });
    // Drafts written after the switch; a lane's draft is rewritten whole at each change.
    const draftsSeen: CaptionDraft[] = [];
    let drafts = h.state().drafts;
    h.store.subscribe((state) => {
      if (converting && state.drafts !== drafts) draftsSeen.push(...state.drafts.filter((d) => !drafts.includes(d)));
      drafts = state.drafts;
    });
    await liveSession(h);
    await runUntil(h.clock, () => h.state().rows.length >= 2, 20_000);
    const before = h.state().rows;
    converting = true;
    await runUntil(h.clock, () => h.state().rows.length >= before.length + 3, 20_000);

    const rows = h.state().rows;
    expect(rows.slice(0, before.length)).toEqual(before);
    expect(before.every((r) => !r.translation?.includes("["))).toBe(true);
    for (const row of rows.slice(before.length)) {
      expect(row.translation).toMatch(/^\[x\d+(?: x\d+)*\.?\]$/);
      expect(row.original).toMatch(/^w\d+/);
    }
    expect(draftsSeen.length).toBeGreaterThan(0);
    for (const draft of draftsSeen) {
      expect([draft.translationStable, draft.translationTail]).toEqual([
        expect.stringMatching(/^\[.*\]$/),
        expect.stringMatching(/^\[.*\]$/),
      ]);
      expect(draft.originalStable + draft.originalTail).not.toContain("[");
    }
  });
});

describe("frames", () => {
  it.each<[string, (lane: Lane) => "microphone" | "process_loopback" | "endpoint_loopback", Lane[]]>([
    ["process loopback", (lane) => (lane === "microphone" ? "microphone" : "process_loopback"), ["microphone"]],
    ["endpoint loopback", (lane) => (lane === "microphone" ? "microphone" : "endpoint_loopback"), ["microphone", "system"]],
  ])("the echo gate feeds zeros to microphone and endpoint-loopback lanes (%s)", async (_name, backend, gated) => {
    let speaking = false;
    const h = sessionHarness({ state: { source: "both" }, backend, echoGate: () => speaking });
    await liveSession(h);
    await runFor(h.clock, 2000);
    const before = h.server.sockets.map((s) => s.binaryFrames().length);
    speaking = true;
    await runFor(h.clock, 3000);
    h.server.sockets.forEach((socket, i) => {
      const lane: Lane = i === 0 ? "microphone" : "system";
      const frames = samplesSent(socket.binaryFrames().slice(before[i]));
      expect(frames.length).toBeGreaterThan(100);
      const allZero = frames.every((f) => f.every((s) => s === 0));
      expect(allZero).toBe(gated.includes(lane));
    });
    // The dead-microphone check looks at the frames as captured: no notice.
    await runFor(h.clock, 10_000);
    expect(h.notices("deadMic")).toEqual([]);
  });

  it("raises the dead-microphone notice once after 8 s of digital silence; sound removes it", async () => {
    let source: () => Int16Array = zeros;
    const h = sessionHarness({ source: () => () => source() });
    await liveSession(h);
    await runFor(h.clock, 7000);
    expect(h.notices("deadMic")).toEqual([]);
    await runFor(h.clock, 2000);
    expect(h.notices("deadMic")).toEqual([{ id: "deadMic", level: "warning", key: "notice.micSilent", action: "openMicrophonePrivacy" }]);
    await runFor(h.clock, 10_000);
    expect(h.log.filter((l) => l === "[microphone] only digital silence")).toHaveLength(1);
    source = faintNoise;
    await runFor(h.clock, 200);
    expect(h.notices("deadMic")).toEqual([]);
    // Digital silence again: after another 8 s it is shown again.
    source = zeros;
    await runFor(h.clock, 9000);
    expect(h.notices("deadMic")).toHaveLength(1);
  });

  it("marks the view as having heard audio at the first loud frame", async () => {
    let source: () => Int16Array = faintNoise;
    const h = sessionHarness({ source: () => () => source() });
    await liveSession(h);
    expect(h.state().session).toMatchObject({ kind: "live", heardAudio: false });
    const speaker = h.speakers.microphone;
    source = () => speaker.nextFrame();
    await runFor(h.clock, 300);
    expect(h.state().session).toMatchObject({ kind: "live", heardAudio: true });
  });
});

describe("capture events", () => {
  it("reopens the microphone three times after device changes and gives up at the fourth", async () => {
    const h = sessionHarness();
    await liveSession(h);
    const socket = h.server.sockets[0]!;
    for (let n = 1; n <= 3; n++) {
      h.host.lastOf("microphone").ended("default_device_changed");
      await runFor(h.clock, 1000);
      expect(h.host.of("microphone")).toHaveLength(n + 1);
      expect(h.state().session.kind).toBe("live");
    }
    // The stream went on undisturbed; each ended capture was released at the host.
    expect(h.server.sockets).toHaveLength(1);
    expect(
      h.host
        .of("microphone")
        .slice(0, 3)
        .map((c) => c.stopCalls),
    ).toEqual([1, 1, 1]);
    expect(socket.state).toBe("open");
    h.host.lastOf("microphone").ended("default_device_changed");
    await runFor(h.clock, 3000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.audioFailed", action: "retry" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
    expect(h.ended()).toBe(1);
  });

  it("reopens a capture whose device (or sound server) went away three times a minute, not three times a session", async () => {
    const h = sessionHarness({ state: { source: "both" } });
    await liveSession(h);
    // A sound server restarting now and then over a long session: each restart ends both lanes.
    for (let restart = 1; restart <= 5; restart++) {
      for (const lane of ["microphone", "system"] as const) h.host.lastOf(lane).ended("device_invalidated");
      await runFor(h.clock, 25_000);
      expect(h.host.of("microphone")).toHaveLength(restart + 1);
      expect(h.host.of("system")).toHaveLength(restart + 1);
      expect(h.state().session.kind).toBe("live");
    }
    // A minute later, three within one minute are still reopened; the fourth in that minute ends
    // the session.
    await runFor(h.clock, 60_000);
    for (let n = 1; n <= 3; n++) {
      h.host.lastOf("microphone").ended("device_invalidated");
      await runFor(h.clock, 1000);
      expect(h.state().session.kind).toBe("live");
    }
    h.host.lastOf("microphone").ended("device_invalidated");
    await runFor(h.clock, 3000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.audioFailed", action: "retry" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
  });

  it("releases a capture whose device changed before the host answered its id", async () => {
    const h = sessionHarness();
    h.host.behaviour.startDelayMs = 500;
    void h.controller.start();
    await runFor(h.clock, 100);
    const first = h.host.lastOf("microphone");
    expect(first.answered).toBe(false);
    first.ended("default_device_changed");
    await runFor(h.clock, 3000);
    expect(h.host.of("microphone")).toHaveLength(2);
    expect(first.stopCalls).toBe(1);
    expect(h.host.running()).toEqual([h.host.lastOf("microphone")]);
    expect(h.state().session.kind).toBe("live");
    const stopped = h.controller.stop();
    await runFor(h.clock, 2000);
    await stopped;
    expect(h.host.captures.map((c) => c.stopCalls)).toEqual([1, 1]);
  });

  it.each<[Lane, EndReason, string, string]>([
    ["microphone", "permission_denied", "notice.micPermission", "openMicrophonePrivacy"],
    ["system", "permission_denied", "notice.audioFailed", "retry"],
    ["microphone", "no_device", "notice.noMicrophone", "openSoundSettings"],
    ["system", "no_device", "notice.noOutput", "openSoundSettings"],
    ["system", "read_failed", "notice.audioFailed", "retry"],
  ])("%s capture ending with %s ends the session with %s", async (lane, reason, key, action) => {
    const h = sessionHarness({ state: { source: "both" } });
    await liveSession(h);
    await runFor(h.clock, 8000);
    const rows = h.state().rows;
    expect(rows.length).toBeGreaterThan(0);
    h.host.lastOf(lane).ended(reason, "detail text");
    await runFor(h.clock, 3000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key, action }]);
    expect(h.state().session).toEqual({ kind: "idle" });
    expect(h.state().drafts).toEqual([]);
    expect(h.state().rows.slice(0, rows.length)).toEqual(rows);
    expect(h.log).toContain(`[${lane}] capture ended: ${reason} (detail text)`);
    expect(h.host.running()).toEqual([]);
    expect(h.server.live()).toEqual([]);
    expect(h.ended()).toBe(1);
    expect(h.controller.isActive()).toBe(false);
  });

  it("a capture that fails to start ends the session with the audio notice", async () => {
    const h = sessionHarness({ state: { source: "both" } });
    h.host.failNextStart("system", "spawn capture thread: resource busy");
    void h.controller.start();
    await runFor(h.clock, 3000);
    expect(h.log).toContain("[system] capture failed to start: spawn capture thread: resource busy");
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.audioFailed", action: "retry" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
    expect(h.host.running()).toEqual([]);
    expect(h.server.live()).toEqual([]);
  });

  it("two lanes failing at once leave exactly one notice", async () => {
    const h = sessionHarness({ state: { source: "both" } });
    await liveSession(h);
    h.host.lastOf("microphone").ended("no_device");
    h.host.lastOf("system").ended("no_device");
    await runFor(h.clock, 3000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.noMicrophone", action: "openSoundSettings" }]);
    expect(h.ended()).toBe(1);
  });
});

describe("engine trouble", () => {
  it("shows reconnecting 1 of 4, then live with the reconnected notice, which goes away", async () => {
    const h = sessionHarness();
    await liveSession(h);
    await runFor(h.clock, 5000);
    h.service.drop(h.service.streams[0]!);
    await runFor(h.clock, 100);
    expect(h.state().session).toMatchObject({ kind: "reconnecting", attempt: 1, maxAttempts: 4 });
    await runUntil(h.clock, () => h.state().session.kind === "live");
    expect(h.notices("reconnected")).toEqual([{ id: "reconnected", level: "info", key: "notice.reconnected" }]);
    expect(h.state().drafts).toEqual([]);
    await runFor(h.clock, 6000);
    expect(h.notices("reconnected")).toEqual([]);
    expect(h.viewKinds()).toEqual(["starting", "live", "reconnecting 1/4", "live"]);
  });

  it("the engine on this computer gone for good ends the session at the first key refusal, with the host's reason", async () => {
    const h = sessionHarness();
    await liveSession(h);
    const why = "Another program is using 127.0.0.1:40123, the address of the speech engine on this computer.";
    h.keys.failAll({ domain: "vessaCloud", kind: "server", code: "engine_unavailable", detail: why });
    const requestsBefore = h.keys.requests.length;
    h.service.drop(h.service.streams[0]!);
    await runFor(h.clock, 30000);
    expect(h.keys.requests.length - requestsBefore).toBe(1);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.reconnectFailed", detail: why, action: "retry" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
  });

  it("four failed reconnections end the session with the reconnect notice", async () => {
    const h = sessionHarness();
    await liveSession(h);
    h.service.refuseNext(4);
    h.service.drop(h.service.streams[0]!);
    await runFor(h.clock, 20_000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "notice.reconnectFailed", action: "retry" }]);
    expect(h.viewKinds()).toEqual([
      "starting",
      "live",
      "reconnecting 1/4",
      "reconnecting 2/4",
      "reconnecting 3/4",
      "reconnecting 4/4",
      "stopping",
      "idle",
    ]);
  });

  it("a stop during the back-off ends cleanly without a notice", async () => {
    const h = sessionHarness();
    await liveSession(h);
    h.service.drop(h.service.streams[0]!);
    await runFor(h.clock, 200);
    await Promise.all([h.controller.stop(), runFor(h.clock, 3000)]);
    expect(h.viewKinds()).toEqual(["starting", "live", "reconnecting 1/4", "stopping", "idle"]);
    expect(h.notices("session")).toEqual([]);
    expect(h.ended()).toBe(1);
    await runFor(h.clock, 10_000);
    expect(h.server.sockets).toHaveLength(1);
  });

  it("a lease end mid-speech keeps the view live and shows the open text as a row", async () => {
    const h = sessionHarness();
    await liveSession(h);
    await runFor(h.clock, 6000);
    await runUntil(h.clock, () => h.state().drafts.some((d) => d.originalTail !== ""));
    const draft = h.state().drafts[0]!;
    h.service.sendError(h.service.streams[0]!, 413, "max_duration_reached", "Maximum duration reached");
    await runUntil(h.clock, () => h.log.includes("[microphone] lease ended; renewing"));
    const lastRow = h.state().rows.at(-1)!;
    expect(lastRow.original).toContain(draft.originalTail.trim());
    await runFor(h.clock, 5000);
    expect(h.viewKinds()).toEqual(["starting", "live"]);
  });

  it("a give-up of the key service ends the session with its notice", async () => {
    const h = sessionHarness();
    h.keys.failNext(rateLimited);
    void h.controller.start();
    await runFor(h.clock, 3000);
    expect(h.notices("session")).toEqual([{ id: "session", level: "error", key: "cloud.error.rateLimited", detail: "slow down" }]);
    expect(h.state().session).toEqual({ kind: "idle" });
  });
});

describe("switching while listening", () => {
  it("a target change restarts the lanes and says the language changed; heard audio stays", async () => {
    const h = sessionHarness();
    await liveSession(h);
    await runFor(h.clock, 2000);
    expect(h.state().session).toMatchObject({ heardAudio: true });
    await Promise.all([h.controller.choose({ target: "ja" }), runFor(h.clock, 3000)]);
    expect(h.log).toContain("switch while listening: room \u2192 zh-Hans \u21D2 room \u2192 ja");
    expect(h.notices("switched")).toEqual([{ id: "switched", level: "info", key: "notice.switchedLanguage" }]);
    expect(h.state().session).toMatchObject({ kind: "live", heardAudio: true });
    expect(h.server.sockets.at(-1)!.startMessage()).toMatchObject({ translation: { target_language: "ja" } });
    expect(h.server.sockets[0]!.state).toBe("closed");
    expect(h.host.running()).toHaveLength(1);
    await runFor(h.clock, 6000);
    expect(h.notices("switched")).toEqual([]);
  });

  it("a source change says what is listened to now and starts heard audio over", async () => {
    let loud = true;
    const h = sessionHarness({ source: () => () => (loud ? new Int16Array(1600).fill(900) : faintNoise()) });
    await liveSession(h);
    await runFor(h.clock, 1000);
    expect(h.state().session).toMatchObject({ heardAudio: true });
    loud = false;
    const startedAtMs = (h.state().session as { startedAtMs: number }).startedAtMs;
    let switched = false;
    void h.controller.choose({ source: "both" }).then(() => (switched = true));
    await runUntil(h.clock, () => switched, 5000);
    expect(h.notices("switched")).toEqual([{ id: "switched", level: "info", key: "notice.switchedTo.both" }]);
    expect(h.state().session).toMatchObject({ kind: "live", startedAtMs });
    expect(
      h.host
        .running()
        .map((c) => c.lane)
        .sort(),
    ).toEqual(["microphone", "system"]);
    expect(h.views).toContainEqual({ kind: "live", startedAtMs, heardAudio: false });
  });

  it("two quick changes run one after the other", async () => {
    const h = sessionHarness();
    await liveSession(h);
    const first = h.controller.choose({ target: "ja" });
    const second = h.controller.choose({ target: "ko" });
    await Promise.all([first, second, runFor(h.clock, 5000)]);
    const targets = h.server.sockets.map((s) => (s.startMessage()?.translation as { target_language: string }).target_language);
    expect(targets).toEqual(["zh", "ko"]);
    expect(h.log.filter((l) => l.startsWith("switch while listening"))).toEqual([
      "switch while listening: room \u2192 zh-Hans \u21D2 room \u2192 ko",
    ]);
  });
});

describe("stop and start again", () => {
  it("a start while the last session is still stopping waits for it, then runs", async () => {
    const h = sessionHarness();
    await liveSession(h);
    await runFor(h.clock, 3000);
    const stopping = h.controller.stop();
    expect(h.state().session).toEqual({ kind: "stopping" });
    const starting = h.controller.start();
    await runFor(h.clock, 5000);
    await Promise.all([stopping, starting]);
    expect(h.viewKinds().slice(-4)).toEqual(["stopping", "idle", "starting", "live"]);
    expect(h.state().session.kind).toBe("live");
    expect(h.controller.isActive()).toBe(true);
    expect(h.ended()).toBe(1);
    expect(h.host.running()).toHaveLength(1);
    expect(h.server.live()).toHaveLength(1);
  });
});

describe("idle stop", () => {
  it("stops after 15 minutes without text, then shows the idle notice", async () => {
    const h = sessionHarness({ source: () => faintNoise });
    await liveSession(h);
    const order: string[] = [];
    h.store.subscribe((s) => {
      const last = order[order.length - 1];
      const now = `${s.session.kind}${s.notices.some((n) => n.id === "idle") ? "+idle" : ""}`;
      if (last !== now) order.push(now);
    });
    await runFor(h.clock, 899_000);
    expect(h.controller.isActive()).toBe(true);
    await runFor(h.clock, 3000);
    expect(h.log).toContain("idle for 15 min; stopping");
    expect(h.notices("idle")).toEqual([{ id: "idle", level: "info", key: "notice.idleStopped" }]);
    expect(order).toEqual(["stopping", "idle", "idle+idle"]);
    expect(h.ended()).toBe(1);
    // Fifteen minutes of frames: about a second alone, several on a loaded machine.
  }, 30_000);
});
