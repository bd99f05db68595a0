import { describe, expect, it } from "vitest";
import { cancelMessage } from "./synthesis";
import { floatAudio } from "./testing/fake-text-socket";
import { ENDPOINT, settle, speakerRig } from "./testing/speaker-rig";

type Rig = ReturnType<typeof speakerRig>;

/** Lets the key arrive and the socket open for the active utterance; returns that socket. */
async function opened(rig: Rig) {
  await settle();
  const socket = rig.sockets.last();
  socket.acceptOpen();
  return socket;
}

async function speakThrough(rig: Rig, id: string) {
  const socket = await opened(rig);
  socket.push({ stream_id: id, audio: floatAudio([0.5]), audio_end: true });
  await settle();
  rig.sink.finish();
  await settle();
  return socket;
}

const started = (rig: Rig) => rig.lines.filter((l) => / start /.test(l));

describe("one utterance", () => {
  it("takes a key, opens the endpoint with it, sends configuration and text, plays audio, logs timings", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("  Hola [mundo]\n", "es", "Lucia", 1.15);
    const socket = await opened(rig);
    expect(socket.url).toBe(ENDPOINT);
    expect(socket.apiKey).toBe("key-1");
    expect(socket.messages()).toEqual([
      {
        model: "tts-rt-v2",
        language: "es",
        voice: "Lucia",
        audio_format: "pcm_f32le",
        sample_rate: 48000,
        speed: 1.15,
        stream_id: "utt-1",
      },
      { text: "Hola ［mundo］", text_end: true, stream_id: "utt-1" },
    ]);
    rig.clock.advance(120);
    socket.push({ stream_id: "utt-1", audio: floatAudio([0.25, -0.5]) });
    rig.clock.advance(80);
    socket.push({ audio: floatAudio([0.75]), audio_end: true });
    expect(rig.sink.chunks).toEqual([
      { samples: [0.25, -0.5], rate: 48000 },
      { samples: [0.75], rate: 48000 },
    ]);
    expect(rig.speaking).toEqual([true]);
    expect(socket.closedBy).toBe("client");
    expect(rig.lines).toEqual([
      "[read-aloud] tts utt-1 start chars=12 queued=0",
      "[read-aloud] tts utt-1 first-chunk 120ms",
      "[read-aloud] tts utt-1 audio_end 200ms",
    ]);
    rig.sink.finish();
    await settle();
    expect(rig.speaking).toEqual([true, false]);
    expect(rig.failures).toEqual([]);
  });

  it("ignores a record with a wrong field type whole, another stream's record, and accepts one without stream id", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("Hi", "en", "Mina", null);
    const socket = await opened(rig);
    socket.push({ stream_id: "utt-1", audio: floatAudio([0.1]), audio_end: "true" });
    socket.push({ stream_id: "utt-7", audio: floatAudio([0.2]), audio_end: true });
    socket.push("not json");
    socket.push([1, 2]);
    expect(rig.sink.chunks).toEqual([]);
    expect(socket.state).toBe("open");
    socket.pushBinary(new TextEncoder().encode(JSON.stringify({ audio: floatAudio([0.3]) })));
    socket.push({ terminated: true });
    expect(rig.sink.chunks.map((c) => c.samples)).toEqual([[expect.closeTo(0.3, 6)]]);
    expect(rig.lines.at(-1)).toMatch(/utt-1 audio_end/);
  });

  it("keeps the end flags of a record whose audio is not base64", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("Hi", "en", "Mina", null);
    const socket = await opened(rig);
    socket.push({ audio: "@@@", audio_end: true });
    expect(rig.sink.chunks).toEqual([]);
    expect(socket.closedBy).toBe("client");
    await settle();
    expect(rig.speaking).toEqual([]);
    expect(rig.failures).toEqual([]);
  });

  it("joins a float split across records", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("Hi", "en", "Mina", null);
    const socket = await opened(rig);
    const bytes = Uint8Array.from(atob(floatAudio([0.5, 0.25, 0.125])), (c) => c.charCodeAt(0));
    const b64 = (b: Uint8Array) => btoa(String.fromCharCode(...b));
    socket.push({ audio: b64(bytes.subarray(0, 6)) });
    socket.push({ audio: b64(bytes.subarray(6)), audio_end: true });
    expect(rig.sink.chunks.map((c) => c.samples)).toEqual([[0.5], [0.25, 0.125]]);
  });
});

describe("failures of one utterance", () => {
  const errorCases: [string, Record<string, unknown>, string | null, string | null, string][] = [
    [
      "type and message",
      { error_code: 400, error_type: "invalid_request", error_message: "bad" },
      "invalid_request",
      "bad",
      "invalid_request bad",
    ],
    ["only a code", { error_code: 400 }, "400", null, "400"],
    ["only a message type", { error_type: "internal" }, "internal", null, "internal"],
  ];
  it.each(errorCases)("an error record with %s is skipped with its code", async (_, record, code, message, detail) => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    rig.speaker.enqueue("x".repeat(300), "en", "Mina", null);
    const socket = await opened(rig);
    socket.push({ stream_id: "utt-1", ...record });
    expect(rig.failures).toEqual([{ kind: "synthesis", code, message }]);
    expect(rig.lines).toContain(`[read-aloud] tts utt-1 failed: ${detail}`);
    expect(socket.closedBy).toBe("client");
    await settle();
    expect(started(rig)).toHaveLength(2); // nothing played: the next starts at once
  });

  it.each([
    [1011, "boom", "socket closed 1011 boom"],
    [1006, "", "socket closed 1006"],
  ])("a socket closed %s before the end fails the utterance", async (code, reason, message) => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    const socket = await opened(rig);
    socket.serverClose(code, reason);
    expect(rig.failures).toEqual([{ kind: "synthesis", code: null, message }]);
  });

  it("an open that throws fails with the error", async () => {
    const rig = speakerRig();
    rig.sockets.throwOnOpen = new Error("bad address");
    rig.speaker.enqueue("One", "en", "Mina", null);
    await settle();
    expect(rig.failures).toEqual([{ kind: "synthesis", code: null, message: "open failed: Error: bad address" }]);
    expect(rig.lines).toContain("[read-aloud] tts utt-1 failed: - open failed: Error: bad address");
  });

  it("a send that throws is logged and left to the time-out", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    await settle();
    const socket = rig.sockets.last();
    socket.throwOnSend = true;
    socket.acceptOpen();
    expect(rig.lines).toContain("[read-aloud] tts utt-1 send failed: Error: socket is gone");
    expect(rig.failures).toEqual([]);
    socket.throwOnSend = false;
    rig.clock.advance(30000);
    expect(rig.failures).toEqual([{ kind: "synthesis", code: "timeout", message: "no audio_end within 30 s" }]);
  });

  it.each([
    ["waiting for its key", "key", false],
    ["connecting", "connecting", false],
    ["streaming", "streaming", true],
  ] as const)("times out 30 s after the start while %s, cancelling only a streaming one", async (_, phase, cancels) => {
    const rig = speakerRig();
    rig.clock.autoKeys = phase !== "key";
    rig.speaker.enqueue("One", "en", "Mina", null);
    await settle();
    if (phase === "streaming") rig.sockets.last().acceptOpen();
    rig.clock.advance(29999);
    expect(rig.failures).toEqual([]);
    rig.clock.advance(1);
    expect(rig.lines).toContain("[read-aloud] tts utt-1 wedged: no audio_end in 30 s; skipped");
    expect(rig.failures).toEqual([{ kind: "synthesis", code: "timeout", message: "no audio_end within 30 s" }]);
    const sentCancel = rig.sockets.all.some((s) => s.sent.includes(cancelMessage("utt-1")));
    expect(sentCancel).toBe(cancels);
    if (phase === "key") {
      rig.clock.pendingKeys[0]!.resolve("late");
      await settle();
      expect(rig.sockets.all).toEqual([]);
    }
  });

  it("a key failure stops everything and reports the cause", async () => {
    const rig = speakerRig();
    rig.clock.autoKeys = false;
    rig.speaker.enqueue("One", "en", "Mina", null);
    rig.speaker.enqueue("y".repeat(300), "en", "Mina", null);
    const cause = new Error("refused");
    rig.clock.pendingKeys[0]!.reject(cause);
    await settle();
    expect(rig.lines).toContain("[read-aloud] tts utt-1 key failed; read-aloud stopped");
    expect(rig.failures).toEqual([{ kind: "credential", cause }]);
    expect(rig.speaker.waiting()).toEqual([]);
    expect(rig.sink.stops).toBe(1);
    expect(rig.sockets.all).toEqual([]);
  });

  it("remembers a rejected voice and sends Mina for it from then on, logging once", async () => {
    const rig = speakerRig();
    for (let i = 0; i < 3; i++) {
      rig.speaker.enqueue(`Sentence ${i}`, "en", "Oliver", null);
      const socket = await opened(rig);
      const voice = socket.messages()[0]!.voice;
      if (i === 0) expect(voice).toBe("Oliver");
      else expect(voice).toBe("Mina");
      socket.push({ error_code: 400, error_type: "invalid_request", error_message: "Invalid VOICE 'Oliver'." });
      await settle();
    }
    expect(rig.lines.filter((l) => l.includes("rejected"))).toEqual(["[read-aloud] tts voice Oliver rejected; using Mina from now on"]);
  });

  it("plays out the audio of a failed utterance before the next starts", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    rig.speaker.enqueue("x".repeat(300), "en", "Mina", null);
    const socket = await opened(rig);
    socket.push({ audio: floatAudio([0.5]) });
    socket.serverClose(1011, "");
    await settle();
    expect(started(rig)).toHaveLength(1);
    rig.sink.finish();
    await settle();
    expect(started(rig)).toHaveLength(2);
    expect(rig.speaking).toEqual([true]);
  });
});

describe("the queue", () => {
  it("merges short neighbours of one voice and language while one is speaking, but not across a voice change", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("First.", "en", "Mina", null);
    rig.speaker.enqueue("Two.", "en", "Mina", 1);
    rig.speaker.enqueue("Three.", "en", "Mina", 1.3);
    rig.speaker.enqueue("Four.", "en", "Owen", null);
    rig.speaker.enqueue("Fünf.", "de", "Owen", null);
    expect(rig.speaker.waiting()).toEqual([
      { text: "Two. Three.", language: "en", voice: "Mina", speed: 1.3 },
      { text: "Four.", language: "en", voice: "Owen", speed: null },
      { text: "Fünf.", language: "de", voice: "Owen", speed: null },
    ]);
  });

  it("does not merge when the two come to 280 graphemes", () => {
    const rig = speakerRig();
    rig.speaker.enqueue("busy", "en", "Mina", null);
    rig.speaker.enqueue("👍🏽".repeat(140), "en", "Mina", null);
    rig.speaker.enqueue("a".repeat(140), "en", "Mina", null);
    rig.speaker.enqueue("b", "en", "Mina", null);
    // Counted in graphemes: the 140 thumbs are 560 code units.
    expect(rig.speaker.waiting().map((i) => i.text.length)).toEqual([560, 142]);
  });

  it("ignores blank text", () => {
    const rig = speakerRig();
    for (const blank of ["", "  ", "\u3000\n", "\uFEFF "]) rig.speaker.enqueue(blank, "en", "Mina", null);
    expect(rig.lines).toEqual([]);
  });

  it("drops the oldest waiting items when nothing can merge, logging each drop", () => {
    const rig = speakerRig();
    rig.speaker.enqueue("speaking", "en", "Mina", null);
    const voices = ["Owen", "Emma"];
    for (let i = 0; i < 8; i++) rig.speaker.enqueue(`s${i}`, "en", voices[i % 2]!, null);
    expect(rig.speaker.waiting().map((i) => i.text)).toEqual(["s2", "s3", "s4", "s5", "s6", "s7"]);
    expect(rig.lines.filter((l) => l.includes("overflow"))).toEqual([
      "[read-aloud] tts queue overflow: dropping oldest of 7",
      "[read-aloud] tts queue overflow: dropping oldest of 7",
    ]);
  });

  it("on overflow merges the first mergeable pair instead of dropping", () => {
    const rig = speakerRig();
    rig.speaker.enqueue("speaking", "en", "Mina", null);
    const long = (c: string) => c.repeat(290);
    // Neighbours alternate voices except the 4th and 5th, which are long but under 600 together.
    const items: [string, string][] = [
      ["a", "Owen"],
      ["b", "Emma"],
      ["c", "Owen"],
      [long("d"), "Emma"],
      [long("e"), "Emma"],
      ["f", "Owen"],
      ["g", "Emma"],
    ];
    for (const [text, voice] of items) rig.speaker.enqueue(text, "en", voice, null);
    expect(rig.speaker.waiting().map((i) => i.text)).toEqual(["a", "b", "c", `${long("d")} ${long("e")}`, "f", "g"]);
    expect(rig.lines.some((l) => l.includes("overflow"))).toBe(false);
  });

  it("runs one stream at a time, starting the next only after the audio drained, with speaking on throughout", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    rig.speaker.enqueue("x".repeat(300), "en", "Mina", null);
    const first = await opened(rig);
    first.push({ audio: floatAudio([0.1]), audio_end: true });
    await settle();
    expect(rig.sockets.all).toHaveLength(1);
    rig.sink.finish();
    await speakThrough(rig, "utt-2");
    expect(rig.sockets.all).toHaveLength(2);
    expect(rig.speaking).toEqual([true, false]);
    expect(started(rig).map((l) => l.match(/utt-\d+/)![0])).toEqual(["utt-1", "utt-2"]);
  });

  it("stop cancels a streaming utterance, cuts the sink, drops the queue, and ids go on afterwards", async () => {
    const rig = speakerRig();
    rig.speaker.enqueue("One", "en", "Mina", null);
    rig.speaker.enqueue("x".repeat(300), "en", "Mina", null);
    const socket = await opened(rig);
    socket.push({ audio: floatAudio([0.1]) });
    rig.speaker.stop();
    expect(socket.sent.at(-1)).toBe(cancelMessage("utt-1"));
    expect(socket.closedBy).toBe("client");
    expect(rig.sink.stops).toBe(1);
    expect(rig.speaker.waiting()).toEqual([]);
    expect(rig.speaking).toEqual([true, false]);
    await settle();
    expect(rig.failures).toEqual([]); // its close comes late and is ignored
    rig.speaker.enqueue("Again", "en", "Mina", null);
    await speakThrough(rig, "utt-2");
    expect(started(rig).at(-1)).toMatch(/utt-2 start/);
  });
});
