import { describe, expect, it } from "vitest";
import {
  audioFrame,
  BlockFramer,
  closedEndReason,
  decodeFrame,
  END_OF_AUDIO_FRAME,
  fitContext,
  isSpeechBlock,
  KEEPALIVE_FRAME,
  openSocket,
  openTextSocket,
  startMessage,
  streamStalled,
  type SessionRecipe,
  type SocketCallbacks,
  type WebSocketLike,
} from "./protocol";
import { graphemeCount } from "./text";

/** A WebSocket stand-in that records what the code does with it. */
class FakeWebSocket implements WebSocketLike {
  static last: FakeWebSocket | null = null;
  readyState = 0;
  binaryType = "blob";
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  sent: Array<string | Uint8Array> = [];
  closes: Array<number | undefined> = [];
  constructor(
    readonly url: string,
    readonly protocols: string[],
  ) {
    FakeWebSocket.last = this;
  }
  send(data: string | Uint8Array) {
    this.sent.push(data);
  }
  close(code?: number) {
    this.closes.push(code);
    this.readyState = 2;
  }
}

function recorder() {
  const events: unknown[] = [];
  const callbacks: SocketCallbacks = {
    onOpen: () => events.push("open"),
    onMessage: (data) => events.push(data),
    onClose: (e) => events.push(e),
  };
  return { events, callbacks };
}

describe("openSocket", () => {
  it("offers the key as the second subprotocol and keeps it out of the URL", () => {
    const { callbacks } = recorder();
    openSocket(FakeWebSocket, "wss://stt.test/transcribe-websocket", "secret-key", callbacks);
    const ws = FakeWebSocket.last!;
    expect(ws.url).toBe("wss://stt.test/transcribe-websocket");
    expect(ws.protocols).toEqual(["soniox-api-key", "secret-key"]);
    expect(ws.binaryType).toBe("arraybuffer");
  });

  it("sends only while open and closes with 1000 only once", () => {
    const { events, callbacks } = recorder();
    const socket = openSocket(FakeWebSocket, "wss://x", "k", callbacks);
    const ws = FakeWebSocket.last!;
    socket.send(KEEPALIVE_FRAME); // still connecting: dropped
    ws.readyState = 1;
    ws.onopen?.({});
    socket.send(KEEPALIVE_FRAME);
    socket.send({ kind: "binary", bytes: new Uint8Array([1, 2]) });
    ws.onmessage?.({ data: '{"tokens":[]}' });
    ws.onmessage?.({ data: new Uint8Array([7, 8]).buffer });
    socket.close();
    socket.close(); // closing already: nothing
    socket.send(END_OF_AUDIO_FRAME); // closing: dropped
    ws.onclose?.({ code: 1000, reason: "" });
    expect(ws.sent).toEqual(['{"type":"keepalive"}', new Uint8Array([1, 2])]);
    expect(ws.closes).toEqual([1000]);
    expect(events).toEqual(["open", '{"tokens":[]}', new Uint8Array([7, 8]), { code: 1000, reason: "" }]);
  });

  it("turns a socket that cannot be created into a later close", async () => {
    const { events, callbacks } = recorder();
    class Throwing extends FakeWebSocket {
      constructor(url: string, protocols: string[]) {
        super(url, protocols);
        throw new SyntaxError("bad url");
      }
    }
    const socket = openSocket(Throwing, "nope", "k", callbacks);
    socket.send(KEEPALIVE_FRAME);
    socket.close();
    expect(events).toEqual([]);
    await Promise.resolve();
    expect(events).toEqual([{ code: 1006, reason: "SyntaxError: bad url" }]);
  });

  it("has a text-only form with the same gating", () => {
    const { callbacks } = recorder();
    const socket = openTextSocket(FakeWebSocket, "wss://tts", "k", callbacks);
    const ws = FakeWebSocket.last!;
    socket.send("early");
    ws.readyState = 1;
    socket.send("hello");
    ws.readyState = 3;
    socket.close();
    expect(ws.sent).toEqual(["hello"]);
    expect(ws.closes).toEqual([]);
  });
});

const recipe = (target: string, hints: string[]): SessionRecipe => ({
  translation: { type: "one_way", targetLanguage: target },
  languageHints: hints,
  profile: "listening",
  pace: "balanced",
  diarization: true,
  context: null,
});

describe("startMessage", () => {
  it("matches the reference message for a Chinese target", () => {
    expect(startMessage(recipe("zh", ["zh"]), null)).toBe(
      '{"model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,"num_channels":1,"language_hints":["zh"],"enable_language_identification":true,"enable_speaker_diarization":true,"enable_endpoint_detection":false,"translation":{"type":"one_way","target_language":"zh"}}',
    );
  });

  it("puts the prior transcript as context before the translation", () => {
    const json = startMessage(recipe("en", ["en", "de"]), "Wie geht's? Gut.");
    expect(Object.keys(JSON.parse(json))).toEqual([
      "model", "audio_format", "sample_rate", "num_channels", "language_hints",
      "enable_language_identification", "enable_speaker_diarization", "enable_endpoint_detection",
      "context", "translation",
    ]);
    expect(JSON.parse(json).context).toEqual({ text: "Wie geht's? Gut." });
    expect(JSON.parse(json).language_hints).toEqual(["en", "de"]);
  });

  it("omits empty hints and diarization when it is off", () => {
    const message = JSON.parse(startMessage({ ...recipe("fr", []), diarization: false }, null));
    expect(message).not.toHaveProperty("language_hints");
    expect(message).not.toHaveProperty("enable_speaker_diarization");
  });
});

describe("context size", () => {
  // {"text":""} adds 11 characters to the transcript.
  it.each([
    ["ASCII at the limit", "a".repeat(8989), 8989],
    ["ASCII one over the limit", "a".repeat(8990), 8989],
    ["slashes, measured escaped", "/".repeat(4500), 4489],
    ["CJK under the byte measure", "字".repeat(4000), 4000],
    ["CJK over the byte measure", "字".repeat(7000), 7000 - 1505],
    ["emoji clusters keeping 27", "👨‍👩‍👧".repeat(1121), 27],
  ])("%s", (_name, text, keptGraphemes) => {
    const fitted = fitContext(text);
    expect(fitted).not.toBeNull();
    expect(graphemeCount(fitted!.text)).toBe(keptGraphemes);
    expect(text.endsWith(fitted!.text)).toBe(true);
  });

  it("sends no context when fewer than 20 graphemes would be kept", () => {
    // 18 bytes per family emoji: size 9n + 5, so 1122 of them would keep only 19.
    expect(fitContext("👨‍👩‍👧".repeat(1122))).toBeNull();
    expect(startMessage(recipe("en", ["en"]), "👨‍👩‍👧".repeat(1122))).not.toContain("context");
  });
});

describe("decodeFrame", () => {
  const bytes = (text: string) => new TextEncoder().encode(text);

  it("reads a response with tokens from text or UTF-8 bytes", () => {
    const wire = {
      tokens: [
        { text: " Hallo", is_final: true, start_ms: 0, end_ms: 300, confidence: 0.9, speaker: "1", translation_status: "original", language: "de" },
        { text: "Hi", is_final: false, translation_status: "translation", language: "en", source_language: "de", speaker: null },
      ],
      final_audio_proc_ms: 300,
      total_audio_proc_ms: 480,
    };
    const expected = {
      kind: "response",
      finished: false,
      response: {
        tokens: [
          { text: " Hallo", isFinal: true, startMs: 0, endMs: 300, confidence: 0.9, speaker: "1", translationStatus: "original", language: "de" },
          { text: "Hi", isFinal: false, translationStatus: "translation", language: "en", sourceLanguage: "de" },
        ],
        finalAudioProcMs: 300,
        totalAudioProcMs: 480,
      },
    };
    expect(decodeFrame(JSON.stringify(wire))).toEqual(expected);
    expect(decodeFrame(bytes(JSON.stringify(wire)))).toEqual(expected);
  });

  it.each([
    ["invalid UTF-8", new Uint8Array([0x7b, 0xff, 0x7d])],
    ["truncated UTF-8 sequence", new Uint8Array([0x22, 0xe4, 0xbd, 0x22])],
    ["not JSON", "{tokens:"],
    ["an array", "[]"],
    ["null", "null"],
    ["a string", '"hi"'],
    ["tokens as a string", '{"tokens":"hello"}'],
    ["a token that is not an object", '{"tokens":[1]}'],
    ["a token without is_final", '{"tokens":[{"text":"a"}]}'],
    ["a token with null text", '{"tokens":[{"text":null,"is_final":true}]}'],
    ["speaker as a number", '{"tokens":[{"text":"a","is_final":true,"speaker":1}]}'],
    ["start_ms of 12.5", '{"tokens":[{"text":"a","is_final":true,"start_ms":12.5}]}'],
    ["is_final as a string", '{"tokens":[{"text":"a","is_final":"true"}]}'],
    ["finished as 1", '{"finished":1}'],
    ["error_code as text", '{"error_code":"503"}'],
    ["fractional total_audio_proc_ms", '{"total_audio_proc_ms":1.5}'],
  ])("%s is undecodable", (_name, frame) => {
    expect(decodeFrame(frame).kind).toBe("undecodable");
  });

  it.each([
    ['{"error_code":503}', { code: 503, type: "unknown", message: "Unknown Soniox error" }, "server 503 unknown"],
    ['{"error_code":400,"error_type":"invalid_request","error_message":"bad","tokens":[]}', { code: 400, type: "invalid_request", message: "bad" }, "server 400 invalid_request"],
  ])("an error record: %s", (frame, error, reason) => {
    expect(decodeFrame(frame)).toEqual({ kind: "serverError", error, receiveEndReason: reason });
  });

  it.each([
    ['{"error_type":"x"}', false, 0],
    ['{"finished":true}', true, 0],
    ['{"finished":false,"tokens":null}', false, 0],
    ['{"tokens":[{"text":"a","is_final":false,"end_ms":null}],"error_code":null}', false, 1],
    ["{}", false, 0],
  ])("an ordinary response: %s", (frame, finished, tokenCount) => {
    const decoded = decodeFrame(frame);
    expect(decoded.kind).toBe("response");
    if (decoded.kind === "response") {
      expect(decoded.finished).toBe(finished);
      expect(decoded.response.tokens).toHaveLength(tokenCount);
    }
  });
});

describe("audio framing", () => {
  it("sends one block of 330 samples and completes a second with the next 310", () => {
    const framer = new BlockFramer();
    const first = framer.push(Int16Array.from({ length: 330 }, (_, i) => i));
    expect(first).toHaveLength(1);
    expect(framer.leftover).toBe(10);
    const second = framer.push(Int16Array.from({ length: 310 }, (_, i) => 330 + i));
    expect(second).toHaveLength(1);
    expect(framer.leftover).toBe(0);
    expect(Array.from(second[0]!.slice(0, 3))).toEqual([320, 321, 322]);
    expect(second[0]![319]).toBe(639);
  });

  it("holds back short runs and hands out copies", () => {
    const framer = new BlockFramer();
    expect(framer.push(new Int16Array(100))).toEqual([]);
    expect(framer.push(new Int16Array(100))).toEqual([]);
    const blocks = framer.push(new Int16Array(1000).fill(5));
    expect(blocks).toHaveLength(3);
    expect(framer.leftover).toBe(1200 - 960);
    blocks[0]![0] = 99;
    expect(blocks[1]![0]).toBe(5);
  });

  it("writes 640 little-endian bytes per block", () => {
    const block = new Int16Array(320);
    block[0] = -2;
    block[1] = 0x1234;
    const frame = audioFrame(block);
    expect(frame.kind).toBe("binary");
    if (frame.kind === "binary") {
      expect(frame.bytes.length).toBe(640);
      expect(Array.from(frame.bytes.slice(0, 4))).toEqual([0xfe, 0xff, 0x34, 0x12]);
    }
  });

  it("counts a block as speech from an RMS of 0.002", () => {
    // A constant amplitude a gives RMS a / 32768; 0.002 × 32768 = 65.5.
    expect(isSpeechBlock(new Int16Array(320).fill(66))).toBe(true);
    expect(isSpeechBlock(new Int16Array(320).fill(65))).toBe(false);
    expect(isSpeechBlock(new Int16Array(320))).toBe(false);
  });
});

describe("control frames and end reasons", () => {
  it("has the exact keepalive and end-of-audio texts", () => {
    expect(KEEPALIVE_FRAME).toEqual({ kind: "text", text: '{"type":"keepalive"}' });
    expect(END_OF_AUDIO_FRAME).toEqual({ kind: "text", text: "" });
  });

  it.each([
    [1000, "", "closed 1000"],
    [1011, " server went away ", "closed 1011  server went away"],
  ])("closed %i %j", (code, reason, text) => {
    expect(closedEndReason(code, reason)).toBe(text);
  });
});

describe("streamStalled", () => {
  it.each([
    ["no response yet, 9.98 s unacknowledged", { sentAudioMs: 9980, sentAudioMsAtLatestResponse: 0, latestResponseAt: null, now: 50000 }, false],
    ["no response yet, 10 s unacknowledged", { sentAudioMs: 10000, sentAudioMsAtLatestResponse: 0, latestResponseAt: null, now: 50000 }, true],
    ["after a response, 5 s unacknowledged and 10.1 s old", { sentAudioMs: 25000, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 39900, now: 50000 }, true],
    ["after a response, 5 s unacknowledged but only 10 s old", { sentAudioMs: 25000, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 40000, now: 50000 }, false],
    ["old response but little audio", { sentAudioMs: 24980, sentAudioMsAtLatestResponse: 20000, latestResponseAt: 0, now: 50000 }, false],
  ])("%s", (_name, facts, stalled) => {
    expect(streamStalled(facts)).toBe(stalled);
  });
});
