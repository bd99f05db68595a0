// Tests of the devservice's speech-to-text socket: authentication, start message, responses, leases, faults.
import { describe, expect, it } from "vitest";
import { noteAudioRun, type AudioRun } from "./stt.js";
import { control, finalText, mintKey, START_MESSAGE, TestSocket, tokensOf } from "./testing/client.js";
import { concatPcm, silencePcm, spokenPcm } from "./testing/speech.js";
import { useDevservice } from "./testing/fixture.js";

const FIRST = "Good morning, everyone, and welcome to the demo.";
const SECOND = "Today we will look at live subtitles on the desktop.";
const FIRST_ZH = "大家早上好，欢迎来到演示。";

const dev = useDevservice();

const wsUrl = (path = "/transcribe-websocket") => dev.wsUrl(path);

function open(protocols: string[] | undefined): TestSocket {
  const s = TestSocket.open(wsUrl(), protocols);
  dev.track(s);
  return s;
}

async function openStream(start: Record<string, unknown> = START_MESSAGE): Promise<TestSocket> {
  const key = await mintKey(dev.url);
  const s = open(["soniox-api-key", key.api_key]);
  await s.opened;
  s.sendJson(start);
  return s;
}

const errorFrames = (s: TestSocket) => s.frames.filter((f) => f.error_code !== undefined);

/** A sentence as a lane would send it: a second of room tone, the speech, then enough quiet to end it. */
async function sentence(text: string): Promise<Int16Array> {
  return concatPcm(silencePcm(1000, 0.001), await spokenPcm(text), silencePcm(1500, 0.001));
}

describe("authentication", () => {
  it("accepts an issued key offered as the subprotocol pair and answers the literal subprotocol", async () => {
    const s = await openStream();
    expect(s.ws.protocol).toBe("soniox-api-key");
    s.ws.send("");
    await s.until(() => s.frames.some((f) => f.finished === true), "finished");
    expect(errorFrames(s)).toEqual([]);
    expect((await s.untilClosed()).code).toBe(1000);
  });

  it.each([
    ["no subprotocols", async () => undefined],
    ["a key the service never issued", async () => ["soniox-api-key", "dev0123456789abcdef"]],
    ["the pair in the wrong order", async () => [(await mintKey(dev.url)).api_key, "soniox-api-key"]],
    ["the literal alone", async () => ["soniox-api-key"]],
  ])("refuses %s with an error record and a close", async (_name, protocols) => {
    const s = open(await protocols());
    await s.until(() => errorFrames(s).length > 0, "the error record");
    expect(errorFrames(s)[0]).toMatchObject({ error_code: 401, error_type: "unauthenticated" });
    await s.untilClosed();
  });

  it("refuses a key whose opening time has run out", async () => {
    await control(dev.url, "keys/config", { keyTtlSeconds: 0 });
    const key = await mintKey(dev.url);
    const s = open(["soniox-api-key", key.api_key]);
    await s.until(() => errorFrames(s).length > 0, "the error record");
    expect(errorFrames(s)[0]).toMatchObject({
      error_code: 401,
      error_type: "unauthenticated",
      error_message: expect.stringContaining("expired"),
    });
  });

  it("refuses keys after the control API expired them", async () => {
    const key = await mintKey(dev.url);
    await control(dev.url, "keys/expire");
    const s = open(["soniox-api-key", key.api_key]);
    await s.until(() => errorFrames(s).length > 0, "the error record");
    expect(errorFrames(s)[0]).toMatchObject({ error_code: 401 });
  });
});

describe("start message", () => {
  it.each([
    ["an unknown model", { model: "stt-rt-v1" }],
    ["no model", { model: undefined }],
    ["a sample rate given as text", { sample_rate: "16000" }],
    ["no channel count", { num_channels: undefined }],
    ["another audio format", { audio_format: "mp3" }],
    ["language hints as one string", { language_hints: "en" }],
    ["diarization as text", { enable_speaker_diarization: "yes" }],
    ["an unknown translation type", { translation: { type: "three_way", target_language: "de" } }],
    ["a one-way translation without target", { translation: { type: "one_way" } }],
    ["a context section of the wrong type", { context: { text: 42 } }],
    ["a context above the size limit", { context: { text: "x".repeat(10001) } }],
    ["an endpoint delay out of range", { max_endpoint_delay_ms: 100 }],
  ])("answers %s with 400 invalid_request and a close", async (_name, change) => {
    const s = await openStream({ ...START_MESSAGE, ...change });
    await s.until(() => errorFrames(s).length > 0, "the error record");
    expect(errorFrames(s)[0]).toMatchObject({ error_code: 400, error_type: "invalid_request" });
    await s.untilClosed();
  });

  it("answers text that is not JSON, and audio before the start, with invalid_request", async () => {
    const key = await mintKey(dev.url);
    const text = open(["soniox-api-key", key.api_key]);
    await text.opened;
    text.ws.send("hello");
    const audio = open(["soniox-api-key", key.api_key]);
    await audio.opened;
    audio.ws.send(Buffer.alloc(640));
    for (const s of [text, audio]) {
      await s.until(() => errorFrames(s).length > 0, "the error record");
      expect(errorFrames(s)[0]).toMatchObject({ error_code: 400, error_type: "invalid_request" });
    }
  });

  it("records the start message, keepalives before and after it, and members it does not know", async () => {
    const key = await mintKey(dev.url);
    const s = open(["soniox-api-key", key.api_key]);
    await s.opened;
    s.sendJson({ type: "keepalive" });
    s.sendJson({ ...START_MESSAGE, extra_member: 1 });
    s.ws.send('{"type":"keepalive"}');
    s.ws.send('{"type":"keepalive"}');
    s.sendPcm(silencePcm(200));
    s.ws.send("");
    await s.untilClosed();
    const [record] = dev.service.state.sttStreams;
    expect(record).toMatchObject({
      sessionId: key.session_id,
      keepalivesBeforeStart: 1,
      keepalives: 2,
      audioMs: 200,
      audioFrames: 10,
      endOfAudio: true,
      unknownStartMembers: ["extra_member"],
      keyInStartMessage: false,
    });
    expect(record!.startMessage).toMatchObject({ model: "stt-rt-v5", translation: { type: "one_way", target_language: "zh" } });
  });
});

describe("responses driven by the audio", () => {
  it("gives no tokens for silence, only progress, and finishes on the empty frame", async () => {
    const s = await openStream();
    s.sendPcm(concatPcm(silencePcm(1500), silencePcm(1500, 0.002)));
    s.ws.send("");
    await s.until(() => s.frames.some((f) => f.finished === true), "finished");
    expect(tokensOf(s.frames)).toEqual([]);
    expect(s.frames.at(-1)).toMatchObject({ finished: true, total_audio_proc_ms: 3000, final_audio_proc_ms: 3000 });
    expect(s.frames.length).toBeGreaterThan(1);
    expect(await s.untilClosed()).toMatchObject({ code: 1000 });
  });

  it("recognises spoken audio as the scenario's sentence, then translates it chunk by chunk", async () => {
    const s = await openStream();
    const pcm = await sentence(FIRST);
    s.sendPcm(pcm);
    await s.until(() => finalText(s.frames, "translation") === FIRST_ZH, "the whole translation");
    expect(finalText(s.frames, "original")).toBe(FIRST);

    const tokens = tokensOf(s.frames);
    const originals = tokens.filter((t) => t.translation_status !== "translation");
    const translations = tokens.filter((t) => t.translation_status === "translation");
    // Guesses come first and firm up later; sub-word pieces and leading spaces as the service sends them.
    expect(originals.findIndex((t) => !t.is_final)).toBeLessThan(originals.findIndex((t) => t.is_final));
    expect(originals.filter((t) => t.is_final).map((t) => t.text)).toContain(" morn");
    expect(originals.some((t) => !t.is_final && t.text === " well")).toBe(true);
    for (const t of originals) {
      expect(t).toMatchObject({ language: "en", speaker: "1", translation_status: "original" });
      // No word before the speech that starts after one second of room tone.
      expect(t.start_ms).toBeGreaterThanOrEqual(950);
      expect(t.end_ms).toBeGreaterThanOrEqual(t.start_ms!);
      expect(t.end_ms).toBeLessThanOrEqual(pcm.length / 16);
    }
    for (const t of translations) {
      expect(t).toMatchObject({ is_final: true, language: "zh", source_language: "en" });
      expect(t.start_ms).toBeUndefined();
      expect(t.end_ms).toBeUndefined();
    }
    // The translation follows the finished original and spreads over several responses.
    const frameOf = (pred: (t: { is_final: boolean; translation_status?: string }) => boolean) =>
      s.frames
        .map((f, i) => ((f.tokens as { is_final: boolean; translation_status?: string }[]).some(pred) ? i : -1))
        .filter((i) => i >= 0);
    const lastOriginal = Math.max(...frameOf((t) => t.is_final && t.translation_status === "original"));
    const translationFrames = frameOf((t) => t.translation_status === "translation");
    expect(translationFrames.length).toBeGreaterThan(1);
    expect(Math.min(...translationFrames)).toBeGreaterThanOrEqual(lastOriginal);
    for (const f of s.frames) {
      expect(f.final_audio_proc_ms as number).toBeLessThanOrEqual(f.total_audio_proc_ms as number);
    }
  });

  it("moves on to the next sentence on the next stream once one was heard in full", async () => {
    const first = await openStream();
    first.sendPcm(await sentence(FIRST));
    first.ws.send("");
    await first.untilClosed();
    expect(finalText(first.frames, "original")).toBe(FIRST);
    const second = await openStream();
    second.sendPcm(await sentence(SECOND));
    second.ws.send("");
    await second.untilClosed();
    expect(finalText(second.frames, "original")).toBe(SECOND);
  });

  it("finalises the open sentence with its translation in the finished response", async () => {
    const s = await openStream();
    s.sendPcm(concatPcm(silencePcm(500), await spokenPcm(FIRST)));
    s.ws.send("");
    await s.untilClosed();
    const last = s.frames.at(-1)!;
    expect(last.finished).toBe(true);
    expect(finalText(s.frames, "original")).toBe(FIRST);
    expect(finalText(s.frames, "translation")).toBe(FIRST_ZH);
    expect(s.frames.filter((f) => f.finished === true)).toHaveLength(1);
  });

  it.each([
    ["a target equal to the spoken language", { type: "one_way", target_language: "en" }],
    ["a target the scenario has no translation for", { type: "one_way", target_language: "ko" }],
  ])("marks originals with translation_status none for %s", async (_name, translation) => {
    const s = await openStream({ ...START_MESSAGE, language_hints: ["en"], translation });
    s.sendPcm(await sentence(FIRST));
    s.ws.send("");
    await s.untilClosed();
    const tokens = tokensOf(s.frames);
    expect(finalText(s.frames, "original")).toBe(FIRST);
    expect(tokens.every((t) => t.translation_status === "none")).toBe(true);
  });

  it("leaves out speaker, language and translation members the start message did not ask for", async () => {
    const s = await openStream({ model: "stt-rt-v5", audio_format: "pcm_s16le", sample_rate: 16000, num_channels: 1 });
    s.sendPcm(await sentence(FIRST));
    s.ws.send("");
    await s.untilClosed();
    const tokens = tokensOf(s.frames);
    expect(tokens.length).toBeGreaterThan(0);
    for (const t of tokens) {
      expect(t.speaker).toBeUndefined();
      expect(t.language).toBeUndefined();
      expect(t.translation_status).toBeUndefined();
    }
  });

  it("translates the Chinese scenario into English with unspaced pieces", async () => {
    await control(dev.url, "scenario", { name: "zh-to-en" });
    const s = await openStream({ ...START_MESSAGE, language_hints: ["en"], translation: { type: "one_way", target_language: "en" } });
    s.sendPcm(await sentence("Hello everyone, today we will briefly talk about the weather."));
    s.ws.send("");
    await s.untilClosed();
    expect(finalText(s.frames, "original")).toBe("大家好，今天我们简单介绍一下天气。");
    expect(finalText(s.frames, "translation")).toBe("Hello everyone, today we will briefly talk about the weather.");
    expect(tokensOf(s.frames).find((t) => t.translation_status === "original")).toMatchObject({ language: "zh" });
  });

  it("labels the two speakers of the conversation", async () => {
    await control(dev.url, "scenario", { name: "conversation" });
    const s = await openStream({ ...START_MESSAGE, translation: { type: "one_way", target_language: "fr" } });
    const one = await sentence("Hello, I have a reservation for two nights.");
    const two = await sentence("Good afternoon. Whose name is the reservation under?");
    s.sendPcm(concatPcm(one, two));
    s.ws.send("");
    await s.untilClosed();
    const finals = tokensOf(s.frames).filter((t) => t.is_final && t.translation_status !== "translation");
    expect(new Set(finals.map((t) => t.speaker))).toEqual(new Set(["1", "2"]));
    expect(finals.find((t) => t.speaker === "2")).toMatchObject({ language: "es" });
    expect(finalText(s.frames, "original")).toBe(
      "Hello, I have a reservation for two nights. Buenas tardes. ¿A nombre de quién está la reserva?",
    );
  });

  it("answers finalize with the open text made final and a <fin> marker", async () => {
    const s = await openStream();
    s.sendPcm(concatPcm(silencePcm(500), await spokenPcm(FIRST)));
    s.sendJson({ type: "finalize" });
    await s.until(() => tokensOf(s.frames).some((t) => t.text === "<fin>"), "the <fin> marker");
    const tokens = tokensOf(s.frames);
    expect(tokens.at(-1)).toEqual({ text: "<fin>", is_final: true });
    expect(finalText(s.frames, "original")).toBe(FIRST);
    expect(s.closed).toBeNull();
  });
});

describe("lease", () => {
  it("hands out the configured lease and ends the stream with temp_api_key_session_expired past it", async () => {
    await control(dev.url, "keys/config", { maxSessionSeconds: 2 });
    const key = await mintKey(dev.url);
    expect(key.max_session_seconds).toBe(2);

    // Exactly the lease is still fine.
    const within = open(["soniox-api-key", key.api_key]);
    await within.opened;
    within.sendJson(START_MESSAGE);
    within.sendPcm(silencePcm(2000));
    within.ws.send("");
    await within.untilClosed();
    expect(errorFrames(within)).toEqual([]);
    expect(within.frames.at(-1)).toMatchObject({ finished: true });

    const past = open(["soniox-api-key", key.api_key]);
    await past.opened;
    past.sendJson(START_MESSAGE);
    past.sendPcm(silencePcm(2100));
    await past.until(() => errorFrames(past).length > 0, "the lease end");
    expect(errorFrames(past)[0]).toMatchObject({ error_code: 403, error_type: "temp_api_key_session_expired" });
    await past.untilClosed();
    expect(dev.service.state.sttStreams[1]!.audioMs).toBeLessThanOrEqual(2040);
  });

  it("lets a fault shorten the lease of the next stream only, ending it mid-speech", async () => {
    await control(dev.url, "stt/faults", { kind: "lease", leaseSeconds: 2 });
    const cut = await openStream();
    cut.sendPcm(concatPcm(silencePcm(1000), await spokenPcm(FIRST)));
    await cut.until(() => errorFrames(cut).length > 0, "the lease end");
    expect(errorFrames(cut)[0]).toMatchObject({ error_type: "temp_api_key_session_expired" });

    // The sentence heard only in part is recognised again in full on the renewed stream.
    const renewed = await openStream();
    renewed.sendPcm(await sentence(FIRST));
    renewed.ws.send("");
    await renewed.untilClosed();
    expect(errorFrames(renewed)).toEqual([]);
    expect(finalText(renewed.frames, "original")).toBe(FIRST);
  });
});

describe("faults", () => {
  it("drops the connection without a close frame after the given speech", async () => {
    await control(dev.url, "stt/faults", { kind: "drop", afterSpeechMs: 800 });
    const s = await openStream();
    s.sendPcm(await sentence(FIRST));
    const closed = await s.untilClosed();
    expect(closed.code).toBe(1006);
    expect(tokensOf(s.frames).length).toBeGreaterThan(0);
    expect(finalText(s.frames, "original")).not.toBe(FIRST);
    expect(dev.service.state.sttStreams[0]).toMatchObject({ firedFaults: ["drop"], closed: { by: "drop" } });
  });

  it("closes with the given code and reason", async () => {
    await control(dev.url, "stt/faults", { kind: "close", code: 4001, reason: "going away", afterAudioMs: 400 });
    const s = await openStream();
    s.sendPcm(silencePcm(1000));
    expect(await s.untilClosed()).toEqual({ code: 4001, reason: "going away" });
  });

  it("sends an error record of any code and type, then closes", async () => {
    await control(dev.url, "stt/faults", {
      kind: "error",
      errorCode: 402,
      errorType: "insufficient_balance",
      errorMessage: "Insufficient balance",
    });
    const s = await openStream();
    await s.until(() => errorFrames(s).length > 0, "the error record");
    expect(errorFrames(s)[0]).toEqual({ error_code: 402, error_type: "insufficient_balance", error_message: "Insufficient balance" });
    expect((await s.untilClosed()).code).toBe(1000);
  });

  it("stalls: keeps taking audio but answers nothing, not even the end of audio", async () => {
    await control(dev.url, "stt/faults", { kind: "stall", afterAudioMs: 0 });
    const s = await openStream();
    s.sendPcm(await sentence(FIRST));
    s.ws.send("");
    // A stream that has received the end of audio has processed every frame before it.
    await waitFor(() => dev.service.state.sttStreams[0]?.endOfAudio === true, "the end of audio to arrive");
    expect(dev.service.state.sttStreams[0]!.responses).toBe(0);
    expect(s.frames).toEqual([]);
    expect(s.closed).toBeNull();
  });

  it('applies a "next" fault to one stream and an "all" fault to every stream until cleared', async () => {
    await control(dev.url, "stt/faults", { kind: "close", code: 4002, scope: "next" });
    const a = await openStream();
    const b = await openStream();
    expect((await a.untilClosed()).code).toBe(4002);
    b.ws.send("");
    expect((await b.untilClosed()).code).toBe(1000);

    await control(dev.url, "stt/faults", { kind: "close", code: 4003, scope: "all" });
    for (let i = 0; i < 2; i++) expect((await (await openStream()).untilClosed()).code).toBe(4003);
    await control(dev.url, "stt/faults", {}, "DELETE");
    const c = await openStream();
    c.ws.send("");
    expect((await c.untilClosed()).code).toBe(1000);
  });

  it("refuses the upgrade with an HTTP status, without using the fault up on a refused key", async () => {
    await control(dev.url, "stt/faults", { kind: "refuse", status: 503 });
    const stranger = open(["soniox-api-key", "devnotissued"]);
    await stranger.until(() => errorFrames(stranger).length > 0, "the 401 record");
    const key = await mintKey(dev.url);
    const refused = TestSocket.open(wsUrl(), ["soniox-api-key", key.api_key]);
    dev.track(refused);
    await expect(refused.opened).rejects.toThrow(/503/);
    expect(dev.service.state.sttStreams.map((r) => r.refusedWithStatus)).toEqual([null, 503]);
    const next = await openStream();
    next.ws.send("");
    expect((await next.untilClosed()).code).toBe(1000);
  });

  it("ends an idle stream with a time-out error", async () => {
    await control(dev.url, "stt/settings", { idleTimeoutMs: 300 });
    const s = await openStream();
    await s.until(() => errorFrames(s).length > 0, "the idle time-out");
    expect(errorFrames(s)[0]).toMatchObject({ error_code: 408, error_type: "request_timeout" });
    await s.untilClosed();
  });
});

async function waitFor(test: () => boolean, what: string, timeoutMs = 20000): Promise<void> {
  const until = Date.now() + timeoutMs;
  while (!test()) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

describe("the record of zero and non-zero audio", () => {
  it.each<[string, number[][], { zero: boolean; frames: number; firstAt: number; lastAt: number }[]]>([
    [
      "one run of zeros",
      [
        [0, 0],
        [0, 0],
      ],
      [{ zero: true, frames: 2, firstAt: 0, lastAt: 1 }],
    ],
    [
      "speech between zeros",
      [
        [0, 0],
        [0, 1],
        [5, 0],
        [0, 0],
      ],
      [
        { zero: true, frames: 1, firstAt: 0, lastAt: 0 },
        { zero: false, frames: 2, firstAt: 1, lastAt: 2 },
        { zero: true, frames: 1, firstAt: 3, lastAt: 3 },
      ],
    ],
    ["one non-zero byte is enough", [[0, 0, 0, 128]], [{ zero: false, frames: 1, firstAt: 0, lastAt: 0 }]],
  ])("%s", (_, frames, expected) => {
    const runs: AudioRun[] = [];
    frames.forEach((bytes, at) => noteAudioRun(runs, Uint8Array.from(bytes), at));
    expect(runs).toEqual(expected);
  });
});
