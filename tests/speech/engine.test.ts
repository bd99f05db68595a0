// ardeno-speech through the program's own clients: keys, start messages, audio, keepalive,
// end of audio, two streams, a stream cut off, and read-aloud synthesis.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { END_OF_AUDIO_FRAME, KEEPALIVE_FRAME } from "../../ui/engine/protocol";
import { TranscriptAssembler, type CompletedPair } from "../../ui/engine/transcript";
import {
  fliteSpeech,
  joined,
  keyClient,
  mint,
  recipe,
  responses,
  serverErrors,
  signature,
  silence,
  startEngine,
  Stream,
  transcript,
  words,
  type RunningEngine,
  converse as converseWith,
} from "./engine-harness";

let engine: RunningEngine;

beforeAll(async () => {
  engine = await startEngine();
});

afterAll(async () => {
  await engine?.stop();
});

function overlap(heard: string[], said: string[]): number {
  const left = [...heard];
  let hits = 0;
  for (const w of said) {
    const i = left.indexOf(w);
    if (i >= 0) {
      hits += 1;
      left.splice(i, 1);
    }
  }
  return hits / said.length;
}

describe("key request", () => {
  it.each([
    ["no signature", null],
    ["the secret itself as a bearer token", "BEARER"],
    ["the secret alone", "SECRET"],
    ["a signature made with another secret", "OTHER"],
  ])("refuses a caller with %s", async (_, header) => {
    const authorization =
      header === "BEARER"
        ? `Bearer ${engine.secret}`
        : header === "SECRET"
          ? engine.secret
          : header === "OTHER"
            ? signature(engine, "ab".repeat(32)).authorization
            : header;
    const result = await keyClient(engine, authorization).mintKey({ scene: "other" });
    expect(result.ok).toBe(false);
    if (!result.ok) expect(result.status).toBe(401);
  });

  it("mints a key without a lease for the holder of the secret, with its proof, for both lanes", async () => {
    for (const lane of ["caption", "tts"] as const) {
      // The client throws on an answer without the engine's proof.
      const result = await keyClient(engine).mintKey({ lane, scene: "room" });
      expect(result.ok).toBe(true);
      if (!result.ok) continue;
      expect(result.value.apiKey).toMatch(/^[a-z0-9]+$/);
      expect(result.value.maxSessionSeconds).toBeNull();
      expect(result.value.expiresAt).toBeGreaterThan(Date.now());
    }
  });
});

describe("speech-to-text socket", () => {
  it("answers a socket opened with a key it never minted with an authentication error", async () => {
    const stream = new Stream(engine, "local0000000000000000000000000000000000000000");
    await stream.whenClosed();
    expect(serverErrors(stream.frames)).toEqual([expect.objectContaining({ code: 401, type: "unauthenticated" })]);
  });

  it.each([
    ["an unknown model", { model: "stt-rt-v1" }, 400, "model_not_available"],
    ["float audio", { audio_format: "pcm_f32le" }, 400, "invalid_request"],
    ["8 kHz audio", { sample_rate: 8000 }, 400, "invalid_request"],
    ["stereo audio", { num_channels: 2 }, 400, "invalid_request"],
    ["two-way translation", { translation: { type: "two_way", language_a: "en", language_b: "es" } }, 400, "invalid_request"],
    ["French speech", { language_hints: ["es", "fr"] }, 400, "unsupported_language"],
  ])("answers a start message with %s with the service's error", async (_, change, code, type) => {
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    const message = { ...(JSON.parse(startMessageFor("es")) as object), ...change };
    stream.send({ kind: "text", text: JSON.stringify(message) });
    await stream.whenClosed();
    expect(serverErrors(stream.frames)).toEqual([expect.objectContaining({ code, type })]);
  });

  it.each([
    ["text that is not JSON", { kind: "text", text: "hello" } as const],
    ["audio", { kind: "binary", bytes: new Uint8Array(640) } as const],
  ])("refuses %s before the start message", async (_, frame) => {
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.send(frame);
    await stream.whenClosed();
    expect(serverErrors(stream.frames)).toHaveLength(1);
    expect(serverErrors(stream.frames)[0]!.code).toBe(400);
  });

  it("recognises a spoken sentence: partial words first, then final words in time order with punctuation, then the Spanish translation, then finished", async () => {
    const said = "please open the door for me";
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.start(recipe("es"));
    stream.send(KEEPALIVE_FRAME);
    await stream.play(joined(silence(500), await fliteSpeech(said), silence(1200)));
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => transcript(frames).finished);

    const all = responses(stream.frames);
    const tokens = all.flatMap((r) => r.tokens ?? []);
    const firstFinal = tokens.findIndex((t) => t.isFinal);
    expect(tokens.findIndex((t) => !t.isFinal)).toBeLessThan(firstFinal);
    const originals = tokens.filter((t) => t.isFinal && t.translationStatus !== "translation" && t.text !== "<end>");
    const firstTranslation = tokens.findIndex((t) => t.translationStatus === "translation");
    expect(firstTranslation).toBeGreaterThan(tokens.indexOf(originals[originals.length - 1]!));
    // The utterance's end is marked once its translation is out, so the page can close the row.
    const lastTranslation = tokens.findLastIndex((t) => t.translationStatus === "translation");
    expect(tokens.findIndex((t) => t.text === "<end>" && t.isFinal)).toBeGreaterThan(lastTranslation);

    const { original, translation } = transcript(stream.frames);
    expect(overlap(words(original), words(said))).toBeGreaterThanOrEqual(0.8);
    expect(original).toMatch(/^[A-Z].*\.$/);
    expect(translation.toLowerCase()).toContain("puerta");
    for (const t of originals) {
      expect(t).toMatchObject({ language: "en", speaker: "1", translationStatus: "original" });
    }
    const times = originals.map((t) => [t.startMs ?? -1, t.endMs ?? -1] as const);
    times.forEach(([start, end], i) => {
      expect(end).toBeGreaterThanOrEqual(start);
      if (i > 0) expect(start).toBeGreaterThanOrEqual(times[i - 1]![1] - 10);
    });
    // Speech began after half a second of silence and lasted under three seconds.
    expect(times[0]![0]).toBeGreaterThanOrEqual(300);
    expect(times[times.length - 1]![1]).toBeLessThan(4500);
    expect(all[all.length - 1]!.finished).toBe(true);
    expect(stream.undecodable).toBe(0);
  });

  it("makes two sentences read with a full stop's short pause two rows, each translated, with the names capitalised", async () => {
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.start(recipe("es"));
    const said = "Hello, my name is Anna and I live in Berlin. Tomorrow we will visit the old castle near the river.";
    await stream.play(joined(silence(500), await fliteSpeech(said), silence(1200)));
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => transcript(frames).finished);

    // The rows the page makes of what the engine sent.
    const page = new TranscriptAssembler();
    const rows: CompletedPair[] = [];
    for (const response of responses(stream.frames)) rows.push(...page.process(response).completed);
    const heard = JSON.stringify(rows);
    expect(rows, heard).toHaveLength(2);
    expect(rows[0]!.original, heard).toMatch(/^Hello\b.*\bBerlin\.$/);
    expect(rows[0]!.original, heard).toMatch(/\bAnna\b/);
    expect(rows[1]!.original, heard).toMatch(/^Tomorrow\b.*\.$/);
    expect(rows[0]!.translation, heard).toMatch(/\bBerlín\.$/);
    expect(rows[1]!.translation.toLowerCase(), heard).toContain("mañana");
  });

  it("captions a target it cannot translate with the original only", async () => {
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.start(recipe("ja"));
    await stream.play(joined(silence(300), await fliteSpeech("this book is very interesting"), silence(1200)));
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => transcript(frames).finished);
    const { original, translation } = transcript(stream.frames);
    expect(words(original)).toContain("book");
    expect(translation).toBe("");
    const tokens = responses(stream.frames).flatMap((r) => r.tokens ?? []);
    const said = tokens.filter((t) => t.text !== "<end>");
    expect(tokens.some((t) => t.text === "<end>" && t.isFinal)).toBe(true);
    expect(said.filter((t) => t.isFinal).every((t) => t.translationStatus === "none")).toBe(true);
  });

  it("serves two streams at once, each with its own words", async () => {
    const sentences = ["my brother likes to play football", "i would like a cup of coffee"];
    const audio = await Promise.all(sentences.map((s) => fliteSpeech(s)));
    const keys = await Promise.all(sentences.map(() => mint(engine)));
    const streams = keys.map((k) => new Stream(engine, k));
    await Promise.all(streams.map((s) => s.open()));
    streams.forEach((s) => s.start(recipe("ca")));
    await Promise.all(streams.map((s, i) => s.play(joined(silence(300), audio[i]!, silence(1200)))));
    streams.forEach((s) => s.send(END_OF_AUDIO_FRAME));
    await Promise.all(streams.map((s) => s.until((frames) => transcript(frames).finished)));
    streams.forEach((s, i) => {
      const { original, translation } = transcript(s.frames);
      const other = words(sentences[1 - i]!);
      expect(overlap(words(original), words(sentences[i]!))).toBeGreaterThanOrEqual(0.7);
      expect(words(original).filter((w) => other.includes(w) && !words(sentences[i]!).includes(w))).toEqual([]);
      expect(translation).not.toBe("");
    });
  });

  it("keeps serving after a stream is closed in the middle of an utterance", async () => {
    const speech = await fliteSpeech("we will meet at the station tomorrow");
    const cut = new Stream(engine, await mint(engine));
    await cut.open();
    cut.start(recipe("es"));
    await cut.play(joined(silence(300), speech.subarray(0, speech.length / 2)));
    cut.close();
    await cut.whenClosed();

    const next = new Stream(engine, await mint(engine));
    await next.open();
    next.start(recipe("es"));
    await next.play(joined(silence(300), speech, silence(1200)));
    next.send(END_OF_AUDIO_FRAME);
    await next.until((frames) => transcript(frames).finished);
    expect(words(transcript(next.frames).original)).toContain("station");
    expect(engine.child.exitCode).toBeNull();
  });

  it("answers end of audio with finished at once when nothing was said", async () => {
    const stream = new Stream(engine, await mint(engine));
    await stream.open();
    stream.start(recipe("es"));
    await stream.play(silence(600));
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => transcript(frames).finished, 5000);
    expect(transcript(stream.frames)).toEqual({ original: "", translation: "", finished: true });
  });
});

function startMessageFor(target: string): string {
  return JSON.stringify({
    model: "stt-rt-v5",
    audio_format: "pcm_s16le",
    sample_rate: 16000,
    num_channels: 1,
    language_hints: [target],
    enable_language_identification: true,
    enable_speaker_diarization: true,
    enable_endpoint_detection: false,
    translation: { type: "one_way", target_language: target },
  });
}

describe("text-to-speech socket", () => {
  const config = (over: Record<string, unknown> = {}) =>
    JSON.stringify({
      model: "tts-rt-v2",
      language: "es",
      voice: "Mina",
      audio_format: "pcm_f32le",
      sample_rate: 48000,
      stream_id: "utt-1",
      ...over,
    });
  const text = (value: string) => JSON.stringify({ text: value, text_end: true, stream_id: "utt-1" });

  const converse = (messages: string[], until: (records: Record<string, unknown>[]) => boolean) => converseWith(engine, messages, until);

  it("speaks Spanish as 48 kHz float chunks, then audio_end and terminated", async () => {
    const records = await converse([config(), text("El tiempo en París es soleado.")], (r) => r.some((x) => x.terminated));
    const audio = records.filter((r) => typeof r.audio === "string");
    const bytes = audio.reduce((n, r) => n + Buffer.from(r.audio as string, "base64").length, 0);
    expect(bytes % 4).toBe(0);
    const samples = new Float32Array(new Uint8Array(Buffer.concat(audio.map((r) => Buffer.from(r.audio as string, "base64")))).buffer);
    // A sentence of six words lasts longer than a second and is not silence.
    expect(samples.length / 48000).toBeGreaterThan(1);
    expect(Math.max(...samples.map(Math.abs))).toBeGreaterThan(0.05);
    expect(audio[audio.length - 1]!.audio_end).toBe(true);
    expect(audio.slice(0, -1).every((r) => r.audio_end === undefined)).toBe(true);
    expect(records[records.length - 1]).toEqual({ stream_id: "utt-1", terminated: true });
  });

  it.each([
    ["a voice outside the catalogue", config({ voice: "Zed" }), /invalid voice 'Zed'/i],
    ["a language without a voice here", config({ language: "gl" }), /no voice/i],
    ["an unknown model", config({ model: "tts-x" }), /model/i],
    ["a speed out of range", config({ speed: 2 }), /speed/i],
  ])("answers %s with an error record for the stream", async (_, message, pattern) => {
    const records = await converse([message], (r) => r.some((x) => x.terminated));
    const error = records.find((r) => r.error_code !== undefined)!;
    expect(error.stream_id).toBe("utt-1");
    expect(error.error_message).toMatch(pattern);
  });

  it("answers a cancel with terminated and sends no audio after it", async () => {
    const records = await converse(
      [config(), text("Un texto bastante largo para leer en voz alta."), JSON.stringify({ stream_id: "utt-1", cancel: true })],
      (r) => r.some((x) => x.terminated),
    );
    await new Promise((r) => setTimeout(r, 500));
    // Audio finished before the cancel was read may come first; none may follow the answer.
    const answered = records.findIndex((r) => r.terminated === true);
    expect(answered).toBeGreaterThanOrEqual(0);
    expect(records.slice(answered + 1).filter((r) => r.audio !== undefined)).toEqual([]);
  });
});
