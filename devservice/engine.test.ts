// The program's caption engine against the devservice: a LaneEngine and a SessionController in
// Node, with the engine's socket opener over the real `ws` client, the key client over real
// HTTP, real timers, and flite speech played in real time (twice as fast) as PCM frames.
import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { speechKeyFrom } from "../ui/engine/keys.js";
import { LaneEngine, type EngineStatus } from "../ui/engine/lane.js";
import { TEST_RECIPE } from "../ui/engine/testing/lane-harness.js";
import { SessionController } from "../ui/engine/session.js";
import type { CompletedPair, TranscriptDraft } from "../ui/engine/transcript.js";
import { createAppStore, type AppState, type AppStore, type SessionView } from "../ui/state/state.js";
import { systemTimers } from "../ui/state/timers.js";
import { createTranslator } from "../ui/i18n/translator.js";
import { loadScenarios } from "./scenario.js";
import { control } from "./testing/client.js";
import {
  audioMsAtSpeech,
  keyClientFor,
  PacedTalker,
  Signal,
  speechEndpointOf,
  speechMsOf,
  talkerCapture,
  until,
  wholeBlocks,
  wsOpenSocket,
} from "./testing/engine-rig.js";
import { concatPcm, silencePcm, spokenPcm } from "./testing/speech.js";
import { useDevservice } from "./testing/fixture.js";

const demo = loadScenarios().get("demo-en")!.utterances;
const [FIRST, SECOND, THIRD, FOURTH] = demo.map((u) => u.text) as [string, string, string, string];
const translationOf = (text: string, lang: string) => demo.find((u) => u.text === text)!.translations[lang]!;

const english: Record<string, string> = JSON.parse(readFileSync(new URL("../ui/locales/en.json", import.meta.url), "utf8"));
const t = createTranslator("en", english, english).t;

/** Audio runs at twice real time: the devservice follows the audio, the engine's timers the clock. */
const SPEED = 2;
const WAIT_MS = 25_000;
/** Quiet after a sentence long enough for the engine to release it by the clock before the next one. */
const PAUSE_MS = 5000;

const cleanups: (() => Promise<void> | void)[] = [];
const dev = useDevservice({ scenario: "demo-en" });
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

/** Room tone, the text spoken by flite, then enough quiet for the service to end the sentence. */
async function sentence(text: string, quietAfterMs = 1500): Promise<Int16Array> {
  return concatPcm(silencePcm(600, 0.001), wholeBlocks(await spokenPcm(text)), silencePcm(quietAfterMs, 0.001));
}

function talker(): PacedTalker {
  const talker = new PacedTalker({ frameMs: 100, speed: SPEED });
  cleanups.push(() => talker.stop());
  return talker;
}

const streams = () => dev.service.state.sttStreams;

describe("a lane engine against the devservice", () => {
  it("captions flite speech as pairs of original and translation, and stops after the service finished", async () => {
    const pairs: CompletedPair[] = [];
    const drafts: (TranscriptDraft | null)[] = [];
    const statuses: EngineStatus[] = [];
    const log: string[] = [];
    const changed = new Signal();
    const keys = keyClientFor(dev.url);
    const engine = new LaneEngine({
      recipe: TEST_RECIPE,
      pace: "balanced",
      timers: systemTimers(),
      openSocket: wsOpenSocket,
      endpoint: speechEndpointOf(dev.url),
      mint: async (successorOf) => {
        const result = await keys.mintKey(successorOf ? { scene: "room", successorOf } : { scene: "room" });
        return result.ok ? { ok: true, value: speechKeyFrom(result.value) } : { ok: false, error: result.error };
      },
      events: {
        rows: (added) => {
          pairs.push(...added);
          changed.fire();
        },
        draft: (draft) => {
          drafts.push(draft);
          changed.fire();
        },
        status: (status) => {
          statuses.push(status);
          changed.fire();
        },
        log: (line) => log.push(line),
      },
    });
    cleanups.push(() => engine.stop({ drain: false }));
    const voice = talker();

    const started = engine.start();
    voice.start((samples) => engine.feed(samples));
    await started;
    expect(engine.status.kind).toBe("live");
    const spoken = voice.say(concatPcm(await sentence(FIRST), await sentence(SECOND)));

    const seen = () => JSON.stringify({ pairs, statuses, log: log.slice(-10), streams: streams().length });
    await until(changed.subscribe, () => pairs.length >= 2, "two captioned sentences", seen, WAIT_MS);
    await spoken;

    const trimmed = pairs.map((p) => ({ original: p.original.trim(), translation: p.translation.trim() }));
    expect(trimmed).toEqual([
      { original: FIRST, translation: translationOf(FIRST, "zh") },
      { original: SECOND, translation: translationOf(SECOND, "zh") },
    ]);
    // The sentence was on screen as open text before it became a row.
    expect(drafts.some((d) => d !== null && (d.finalizedOriginal + d.provisionalOriginal).trim().length > 0)).toBe(true);

    voice.stop();
    await engine.stop();
    expect(engine.status.kind).toBe("stopped");
    expect(statuses.map((s) => s.kind)).toEqual(["connecting", "live", "stopped"]);

    // What reached the service: one key request with the program's body, one stream that got the
    // start message of the recipe, all the audio, and the end of audio.
    expect(dev.service.state.keyRequests).toHaveLength(1);
    expect(dev.service.state.keyRequests[0]).toMatchObject({
      status: 200,
      body: { lane: "caption", scene: "room", edition: "linux", client_version: "0.5.0", client_build: 500 },
      headers: { acceptLanguage: "en", contentType: "application/json" },
    });
    expect(streams()).toHaveLength(1);
    const stream = streams()[0]!;
    expect(stream).toMatchObject({
      authFailure: null,
      subprotocol: "soniox-api-key",
      startError: null,
      endOfAudio: true,
      error: null,
      startMessage: {
        audio_format: "pcm_s16le",
        sample_rate: 16000,
        num_channels: 1,
        translation: { type: "one_way", target_language: "zh" },
      },
    });
    expect(stream.audioMs).toBeGreaterThanOrEqual(voice.deliveredMs - 200);
  });
});

/** A session controller over a store, recording the views and notices the user was shown. */
function sessionRig(target: NonNullable<AppState["target"]>) {
  const store: AppStore = createAppStore();
  store.update({ source: "room", target });
  const voice = talker();
  const views: SessionView[] = [];
  /** Every notice text shown, in order of first appearance. */
  const noticeTexts: string[] = [];
  const log: string[] = [];
  /** For each row, the open text on screen just before it was added. */
  const draftBeforeRow: string[] = [];
  let openText = "";
  const logged = new Signal();
  let ended = 0;
  store.subscribe((state) => {
    if (views[views.length - 1] !== state.session) views.push(state.session);
    while (draftBeforeRow.length < state.rows.length) draftBeforeRow.push(openText);
    const draft = state.drafts[0];
    if (draft) openText = (draft.originalStable + draft.originalTail).trim();
    for (const n of state.notices) {
      const text = t(n.key, n.params);
      if (!noticeTexts.includes(text)) noticeTexts.push(text);
    }
  });
  const controller = new SessionController({
    store,
    cloud: keyClientFor(dev.url),
    startCapture: talkerCapture(() => voice),
    openSocket: wsOpenSocket,
    timers: systemTimers(),
    log: (line) => {
      log.push(line);
      logged.fire();
    },
    onEnded: () => (ended += 1),
    endpoint: speechEndpointOf(dev.url),
  });
  cleanups.push(() => controller.stop());
  // Waits wake on every store update and every diagnostics line.
  const subscribe = (listener: () => void) => {
    const fromStore = store.subscribe(() => listener());
    const fromLog = logged.subscribe(listener);
    return () => {
      fromStore();
      fromLog();
    };
  };
  const seen = () =>
    JSON.stringify({
      rows: store.get().rows,
      drafts: store.get().drafts,
      session: store.get().session,
      notices: store.get().notices,
      log: log.slice(-12),
      streams: streams().map((s) => ({ audioMs: s.audioMs, speechMs: s.speechMs, fired: s.firedFaults, closed: s.closed, error: s.error })),
    });
  const waitFor = (test: () => boolean, what: string) => until(subscribe, test, what, seen, WAIT_MS);
  const rows = () => store.get().rows.map((r) => ({ original: r.original, translation: r.translation }));
  /** The kinds of session view shown, repeats of the same kind in a row counted once. */
  const viewKinds = () =>
    views
      .map((v) => (v.kind === "reconnecting" ? `reconnecting ${v.attempt}/${v.maxAttempts}` : v.kind))
      .filter((kind, i, all) => i === 0 || all[i - 1] !== kind);
  return { store, voice, views, viewKinds, noticeTexts, draftBeforeRow, log, controller, waitFor, rows, seen, ended: () => ended };
}

describe("a session controller against the devservice", () => {
  it("recovers from a drop in mid-sentence: reconnect notice, the next sentence captioned, nothing twice", async () => {
    // A long pause after the first sentence: at this speed its release (timed by the clock) must
    // come before the next sentence starts, as it would with a person pausing in real time.
    const first = await sentence(FIRST, PAUSE_MS);
    const second = await sentence(SECOND);
    const later = concatPcm(await sentence(THIRD), await sentence(FOURTH));
    // The connection drops halfway through the speech of the second sentence.
    const dropAfterSpeechMs = speechMsOf(first) + Math.round(speechMsOf(second) / 2 / 20) * 20;
    await control(dev.url, "stt/faults", { kind: "drop", afterSpeechMs: dropAfterSpeechMs });

    const rig = sessionRig("zh-Hans");
    let draftAtDrop = "";
    rig.store.subscribe((state) => {
      const draft = state.drafts[0];
      if (draft && state.session.kind !== "reconnecting") draftAtDrop = draft.originalStable + draft.originalTail;
    });
    await rig.controller.start();
    expect(rig.store.get().session.kind).toBe("live");
    void rig.voice.say(concatPcm(first, second));

    await rig.waitFor(() => rig.store.get().session.kind === "reconnecting", "the reconnecting view");
    // Cut in the middle: the open text was part of the second sentence, not yet a row.
    const openAtDrop = draftAtDrop.trim();
    expect(openAtDrop.length).toBeGreaterThan(0);
    expect(SECOND.startsWith(openAtDrop)).toBe(true);
    expect(openAtDrop).not.toBe(SECOND);
    expect(rig.rows()).toEqual([{ original: FIRST, translation: translationOf(FIRST, "zh") }]);
    expect(streams()[0]).toMatchObject({ firedFaults: ["drop"], closed: { by: "drop" } });

    await rig.waitFor(() => rig.store.get().session.kind === "live", "live again");
    expect(rig.store.get().notices.map((n) => t(n.key))).toContain("Subtitles reconnected automatically");
    expect(rig.store.get().drafts).toEqual([]);
    const rowsAtReconnect = rig.rows().length;

    // The speaker goes on; the devservice hears the interrupted sentence again, then the next.
    void rig.voice.say(later);
    await rig.waitFor(() => rig.rows().length >= rowsAtReconnect + 2, "two sentences after the reconnect");
    await rig.controller.stop();

    const rows = rig.rows();
    const expected = demo.slice(0, rows.length).map((u) => ({ original: u.text, translation: u.translations.zh! }));
    // Every row is a whole sentence with its translation, in order, none shown twice, and the cut
    // sentence appears once, in full.
    expect(rows).toEqual(expected);
    expect(rows.filter((r) => r.original === SECOND)).toHaveLength(1);
    expect(new Set(rows.map((r) => r.original)).size).toBe(rows.length);

    expect(rig.viewKinds()).toEqual(["starting", "live", "reconnecting 1/4", "live", "stopping", "idle"]);
    expect(rig.noticeTexts).toContain(t("notice.reconnected"));
    expect(rig.store.get().notices.filter((n) => n.level === "error")).toEqual([]);
    expect(rig.ended()).toBe(1);

    // The service saw two streams: the dropped one and a fresh one without context.
    expect(streams()).toHaveLength(2);
    expect(streams()[1]).toMatchObject({ firedFaults: [], error: null, endOfAudio: true });
    expect(streams()[1]!.startMessage).not.toHaveProperty("context");
    expect(dev.service.state.keyRequests.map((r) => r.status)).toEqual([200, 200]);
  });

  it("renews a lease the service ends in mid-speech; the session stays live and the speech after it is captioned", async () => {
    // A long pause after the first sentence: at this speed its release (timed by the clock) must
    // come before the next sentence starts, as it would with a person pausing in real time.
    const first = await sentence(FIRST, PAUSE_MS);
    const second = await sentence(SECOND);
    const third = await sentence(THIRD, 2000);
    // Audio time (the lease counts the stream's audio, not the clock) 40 % into the second
    // sentence's speech.
    const cutMs = first.length / 16 + audioMsAtSpeech(second, Math.round((speechMsOf(second) * 0.4) / 20) * 20)!;
    await control(dev.url, "stt/faults", { kind: "lease", leaseSeconds: cutMs / 1000 });

    const rig = sessionRig("de");
    await rig.controller.start();
    expect(rig.store.get().session.kind).toBe("live");
    // The key for the renewal takes a second to come, so the hand-over has audio to hold.
    await control(dev.url, "keys/faults", { status: 0, delayMs: 1000 });
    const all = concatPcm(first, second, third);
    void rig.voice.say(all);

    await rig.waitFor(() => rig.log.some((l) => l.includes("lease renewed")), "the lease renewal");
    expect(streams()[0]).toMatchObject({ error: { code: 403, type: "temp_api_key_session_expired" } });
    const replayed = /lease renewed; replayed (\d+) ms/.exec(rig.log.join("\n"));
    expect(Number(replayed?.[1])).toBeGreaterThanOrEqual(1000);
    await rig.waitFor(() => rig.rows().some((r) => r.original === THIRD), "the third sentence");
    await rig.controller.stop();

    const rows = rig.rows();
    // Before the cut: the first sentence. At the cut the open text became a row at once (a start
    // of the second sentence, not yet translated); the new stream heard the rest and the next one.
    expect(rows[0], rig.seen()).toEqual({ original: FIRST, translation: translationOf(FIRST, "de") });
    const last = rows.slice(-2);
    expect(last, rig.seen()).toEqual([
      { original: SECOND, translation: translationOf(SECOND, "de") },
      { original: THIRD, translation: translationOf(THIRD, "de") },
    ]);
    expect(rows, rig.seen()).toHaveLength(4);
    const atCut = rows[1]!;
    expect(atCut.translation).toBeNull();
    expect(atCut.original.length).toBeGreaterThan(0);
    expect(SECOND.startsWith(atCut.original) && atCut.original !== SECOND).toBe(true);
    // All of it, guesses included, as it was on screen when the lease ended.
    expect(atCut.original, JSON.stringify(rig.draftBeforeRow)).toBe(rig.draftBeforeRow[1]);

    // No outage for the user: never reconnecting, no reconnect notice, no error.
    expect(rig.viewKinds()).toEqual(["starting", "live", "stopping", "idle"]);
    expect(rig.noticeTexts).toEqual([]);
    expect(rig.ended()).toBe(1);

    // A second key and stream; the new stream got what was said so far as context, and the
    // audio of the hand-over (held, then replayed) reached it.
    expect(dev.service.state.keyRequests.map((r) => r.status)).toEqual([200, 200]);
    expect(streams()).toHaveLength(2);
    const [cut, renewed] = streams() as [(typeof dev.service.state.sttStreams)[number], (typeof dev.service.state.sttStreams)[number]];
    expect(cut.audioMs).toBeGreaterThanOrEqual(cutMs);
    expect(renewed.startMessage).toMatchObject({
      translation: { type: "one_way", target_language: "de" },
      context: { text: expect.stringContaining(FIRST) },
    });
    expect(renewed).toMatchObject({ error: null, endOfAudio: true });
    // The two seconds of audio held while the key came reached the new stream; only frames sent
    // to the ended stream before its error arrived may be lost (a few, on a busy machine).
    expect(cut.audioMs + renewed.audioMs).toBeGreaterThanOrEqual(rig.voice.deliveredMs - 1000);
  });
});
