// Tests of the devservice's text-to-speech socket and its faults.
import { describe, expect, it } from "vitest";
import { audibleLength } from "./tts.js";
import { control, mintKey, TestSocket } from "./testing/client.js";
import { useDevservice } from "./testing/fixture.js";

const dev = useDevservice();

const config = (over: Record<string, unknown> = {}) => ({
  model: "tts-rt-v2",
  language: "en",
  voice: "Mina",
  audio_format: "pcm_f32le",
  sample_rate: 48000,
  stream_id: "utt-1",
  ...over,
});
const text = (t: string, id = "utt-1") => ({ text: t, text_end: true, stream_id: id });

async function openTts(): Promise<TestSocket> {
  const key = await mintKey(dev.url, { lane: "tts" });
  const s = TestSocket.open(dev.wsUrl("/tts-websocket"), ["soniox-api-key", key.api_key]);
  dev.track(s);
  await s.opened;
  return s;
}

const ended = (s: TestSocket) => s.frames.some((f) => f.terminated === true);

function floats(frames: Record<string, unknown>[]): Float32Array {
  const bytes = Buffer.concat(frames.filter((f) => typeof f.audio === "string").map((f) => Buffer.from(f.audio as string, "base64")));
  expect(bytes.length % 4).toBe(0);
  const out = new Float32Array(bytes.length / 4);
  for (let i = 0; i < out.length; i++) out[i] = bytes.readFloatLE(i * 4);
  return out;
}

describe("text-to-speech socket", () => {
  it("speaks a sentence as 48 kHz float audio in several chunks, then audio_end and terminated", async () => {
    const s = await openTts();
    expect(s.ws.protocol).toBe("soniox-api-key");
    s.sendJson(config());
    s.sendJson(text("Good morning, everyone."));
    await s.until(() => ended(s), "terminated");
    const audio = s.frames.filter((f) => f.audio !== undefined);
    expect(audio.length).toBeGreaterThan(2);
    expect(audio.every((f) => f.stream_id === "utt-1")).toBe(true);
    expect(audio.filter((f) => f.audio_end === true)).toEqual([audio.at(-1)]);
    expect(s.frames.at(-1)).toEqual({ stream_id: "utt-1", terminated: true });
    const samples = floats(s.frames);
    // Real speech: over a second long, not clipped, not silent.
    expect(samples.length / 48000).toBeGreaterThan(1);
    expect(Math.max(...samples.map(Math.abs))).toBeGreaterThan(0.05);
    expect(samples.every((v) => Math.abs(v) <= 1)).toBe(true);
    expect(dev.service.state.ttsStreams[0]).toMatchObject({
      sources: ["flite"],
      texts: [{ streamId: "utt-1", text: "Good morning, everyone.", textEnd: true }],
    });
    // What a listener should hear: every sample sent, with the times it went out.
    const [timing] = dev.service.state.ttsStreams[0]!.syntheses;
    expect(timing).toMatchObject({ streamId: "utt-1", samples: samples.length, sampleRate: 48000 });
    expect(timing!.firstAudioAt).toBeGreaterThanOrEqual(timing!.textEndAt);
    expect(timing!.lastAudioAt).toBeGreaterThan(timing!.firstAudioAt!);
    expect(timing!.endedAt).toBe(timing!.lastAudioAt);
  });

  it("falls back to a tone for text flite cannot read", async () => {
    const s = await openTts();
    s.sendJson(config({ language: "zh" }));
    s.sendJson(text("大家早上好。"));
    await s.until(() => ended(s), "terminated");
    expect(floats(s.frames).length).toBeGreaterThan(0);
    expect(dev.service.state.ttsStreams[0]!.sources).toEqual(["tone"]);
  });

  it("answers an unknown voice with an error naming it, then terminated", async () => {
    const s = await openTts();
    s.sendJson(config({ voice: "Nobody" }));
    await s.until(() => ended(s), "terminated");
    expect(s.frames[0]).toMatchObject({
      stream_id: "utt-1",
      error_code: 400,
      error_message: expect.stringContaining("Invalid voice 'Nobody'"),
    });
    expect(s.frames.some((f) => f.audio !== undefined)).toBe(false);
  });

  it.each([
    ["an unknown model", { model: "tts-rt-v0" }],
    ["no language", { language: undefined }],
    ["an unsupported sample rate", { sample_rate: 12345 }],
    ["a speed out of range", { speed: 2 }],
  ])("answers %s with an invalid_request error", async (_name, over) => {
    const s = await openTts();
    s.sendJson(config(over));
    await s.until(() => ended(s), "terminated");
    expect(s.frames[0]).toMatchObject({ error_code: 400, error_type: "invalid_request" });
  });

  it("applies the speed to the length of the audio", async () => {
    const lengths: number[] = [];
    for (const speed of [undefined, 1.3]) {
      const s = await openTts();
      s.sendJson(config(speed === undefined ? {} : { speed }));
      s.sendJson(text("The translation follows a moment later."));
      await s.until(() => ended(s), "terminated");
      lengths.push(floats(s.frames).length);
    }
    expect(lengths[1]! / lengths[0]!).toBeCloseTo(1 / 1.3, 1);
  });

  it("stops at a cancel and answers terminated without audio_end", async () => {
    await control(dev.url, "tts/settings", { chunkIntervalMs: 1000 });
    const s = await openTts();
    s.sendJson(config());
    s.sendJson(text("This sentence is long enough to be cancelled before it ends."));
    await s.until(() => s.frames.some((f) => f.audio !== undefined), "the first chunk");
    s.sendJson({ stream_id: "utt-1", cancel: true });
    await s.until(() => ended(s), "terminated");
    expect(s.frames.some((f) => f.audio_end === true)).toBe(false);
    expect(dev.service.state.ttsStreams[0]!.cancels).toEqual(["utt-1"]);
  });

  it("accepts keepalives and refuses a key it never issued", async () => {
    const s = await openTts();
    s.sendJson({ keep_alive: true });
    s.sendJson(config());
    s.sendJson(text("Hi."));
    await s.until(() => ended(s), "terminated");
    expect(dev.service.state.ttsStreams[0]!.keepalives).toBe(1);

    const stranger = TestSocket.open(dev.wsUrl("/tts-websocket"), ["soniox-api-key", "devnotissued"]);
    dev.track(stranger);
    await stranger.until(() => stranger.frames.length > 0, "the refusal");
    expect(stranger.frames[0]).toMatchObject({ error_code: 401, error_type: "unauthenticated" });
    await stranger.untilClosed();
  });
});

describe("text-to-speech faults", () => {
  it("sends an error record of the given code and type instead of audio", async () => {
    await control(dev.url, "tts/faults", { kind: "error", errorCode: 503, errorType: "service_unavailable", errorMessage: "try later" });
    const s = await openTts();
    s.sendJson(config());
    s.sendJson(text("Hello there."));
    await s.until(() => ended(s), "terminated");
    expect(s.frames[0]).toEqual({ stream_id: "utt-1", error_code: 503, error_type: "service_unavailable", error_message: "try later" });
  });

  it("drops the connection after the first chunk", async () => {
    await control(dev.url, "tts/faults", { kind: "drop", afterChunks: 1 });
    const s = await openTts();
    s.sendJson(config());
    s.sendJson(text("Hello there, this will not finish."));
    expect((await s.untilClosed()).code).toBe(1006);
    expect(s.frames.filter((f) => f.audio !== undefined)).toHaveLength(1);
    expect(ended(s)).toBe(false);
  });

  it("closes with a code before any audio", async () => {
    await control(dev.url, "tts/faults", { kind: "close", code: 4008, reason: "bye" });
    const s = await openTts();
    s.sendJson(config());
    s.sendJson(text("Hello."));
    expect(await s.untilClosed()).toEqual({ code: 4008, reason: "bye" });
    expect(s.frames).toEqual([]);
  });
});

describe("audible length", () => {
  it.each<[string, number[], number]>([
    ["silence", [0, 0.001, -0.001], 0],
    ["quiet edges left out", [0, 0.5, 0, 0, -0.3, 0.001], 4],
    ["one loud sample", [0.002], 1],
    ["negative counts", [-0.9, 0, 0.9], 3],
  ])("%s", (_, samples, expected) => {
    expect(audibleLength(Float32Array.from(samples))).toBe(expected);
  });
});
