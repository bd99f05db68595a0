// ardeno-speech refuses what it should and survives what it cannot parse: every input point
// (key request, speech-to-text start and control messages, frames, text-to-speech messages)
// answered in the service's words when a field has the wrong type, is null, is missing or is too
// large, and the engine still hands out keys afterwards; requests that are not the program's
// refused before their body is read; connections, frames and quiet sockets bounded.
import { connect } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { END_OF_AUDIO_FRAME, type SocketFrame } from "../../ui/engine/protocol";
import {
  fliteSpeech,
  joined,
  keyClient,
  mint,
  PAGE_ORIGIN,
  rawRequest,
  recipe,
  serverErrors,
  signature,
  silence,
  startEngine,
  Stream,
  textSocket,
  transcript,
  words,
  type RunningEngine,
} from "./engine-harness";

let engine: RunningEngine;

beforeAll(async () => {
  engine = await startEngine();
});

afterAll(async () => {
  await engine?.stop();
});

/** The engine is alive and still serves the program. */
async function expectStillServing(running = engine): Promise<void> {
  expect(running.child.exitCode).toBeNull();
  expect(await mint(running)).toMatch(/^local[0-9a-f]+$/);
}

type Json = Record<string, unknown>;

interface FieldFaults {
  wrong: unknown;
  required?: boolean;
  oversize?: unknown;
}

/** One row per fault of each field: of the wrong type, null, missing (when required), too large. */
function faultRows(valid: Json, fields: Record<string, FieldFaults>): [string, Json][] {
  const rows: [string, Json][] = [];
  const changed = (path: string, value: unknown, remove = false): Json => {
    const copy = structuredClone(valid);
    const keys = path.split(".");
    let at: Json = copy;
    for (const key of keys.slice(0, -1)) at = at[key] as Json;
    const last = keys[keys.length - 1]!;
    if (remove) delete at[last];
    else at[last] = value;
    return copy;
  };
  for (const [path, faults] of Object.entries(fields)) {
    rows.push([`${path} of the wrong type`, changed(path, faults.wrong)]);
    rows.push([`${path} null`, changed(path, null)]);
    if (faults.required) rows.push([`${path} missing`, changed(path, undefined, true)]);
    if (faults.oversize !== undefined) rows.push([`${path} too large`, changed(path, faults.oversize)]);
  }
  return rows;
}

const START: Json = {
  model: "stt-rt-v5",
  audio_format: "pcm_s16le",
  sample_rate: 16000,
  num_channels: 1,
  language_hints: ["es"],
  enable_language_identification: true,
  enable_speaker_diarization: true,
  enable_endpoint_detection: false,
  translation: { type: "one_way", target_language: "es" },
};

async function openStream(): Promise<Stream> {
  const stream = new Stream(engine, await mint(engine));
  await stream.open();
  return stream;
}

async function expectInvalidRequestThenClose(stream: Stream): Promise<void> {
  await stream.whenClosed();
  expect(serverErrors(stream.frames)).toEqual([expect.objectContaining({ code: 400, type: "invalid_request" })]);
}

describe("speech-to-text start message", () => {
  it.each(
    faultRows(START, {
      model: { wrong: 5, required: true, oversize: "m".repeat(100) },
      audio_format: { wrong: ["pcm_s16le"], required: true, oversize: "p".repeat(100) },
      sample_rate: { wrong: "16000", required: true },
      num_channels: { wrong: 1.5, required: true },
      language_hints: { wrong: "es", oversize: Array.from({ length: 101 }, () => "es") },
      enable_language_identification: { wrong: "yes" },
      enable_speaker_diarization: { wrong: 1 },
      enable_endpoint_detection: { wrong: {} },
      context: { wrong: 5, oversize: { text: "x".repeat(10001) } },
      translation: { wrong: "es" },
      "translation.type": { wrong: 5, required: true },
      "translation.target_language": { wrong: 5, required: true, oversize: "e".repeat(100) },
    }),
  )("answers %s with invalid_request and closes that socket only", async (_, message) => {
    const stream = await openStream();
    stream.send({ kind: "text", text: JSON.stringify(message) });
    await expectInvalidRequestThenClose(stream);
    await expectStillServing();
  });
});

describe("speech-to-text control messages", () => {
  it.each([
    ["a type that is a number", JSON.stringify({ type: 5 })],
    ["a null type", JSON.stringify({ type: null })],
    ["no type", JSON.stringify({})],
    ["a list", "[1]"],
    ["text that is not JSON", "hello"],
    ["a finalize whose silence is text", JSON.stringify({ type: "finalize", trailing_silence_ms: "300" })],
    ["a finalize whose silence is null", JSON.stringify({ type: "finalize", trailing_silence_ms: null })],
  ])("answers %s after the start with invalid_request", async (_, text) => {
    const stream = await openStream();
    stream.send({ kind: "text", text: JSON.stringify(START) });
    stream.send({ kind: "binary", bytes: new Uint8Array(640) });
    stream.send({ kind: "text", text });
    await expectInvalidRequestThenClose(stream);
    await expectStillServing();
  });

  it("still takes keepalives before the start message", async () => {
    const stream = await openStream();
    stream.send({ kind: "text", text: JSON.stringify({ type: "keepalive" }) });
    stream.send({ kind: "text", text: JSON.stringify(START) });
    stream.send(END_OF_AUDIO_FRAME);
    await stream.until((frames) => frames.some((f) => f.kind === "response" && f.finished), 5000);
    expect(serverErrors(stream.frames)).toEqual([]);
  });
});

describe("frames", () => {
  it.each([
    ["a start message over 64 KB", { kind: "text", text: JSON.stringify({ ...START, padding: "x".repeat(70000) }) }],
    ["an audio frame over 64 KB", { kind: "binary", bytes: new Uint8Array(70000) }],
  ] as [string, SocketFrame][])("closes the socket on %s as too big", async (_, frame) => {
    const stream = await openStream();
    if (frame.kind === "binary") stream.send({ kind: "text", text: JSON.stringify(START) });
    stream.send(frame);
    await stream.whenClosed();
    // libsoup says 1009 while the rest of the frame still arrives; the client may see only the drop.
    expect([1006, 1009]).toContain(stream.closed?.code);
    expect(serverErrors(stream.frames)).toEqual([]);
    await expectStillServing();
  });
});

describe("text-to-speech messages", () => {
  const CONFIG: Json = {
    model: "tts-rt-v2",
    language: "es",
    voice: "Mina",
    audio_format: "pcm_f32le",
    sample_rate: 48000,
    stream_id: "utt-1",
  };
  const TEXT: Json = { text: "Hola.", text_end: true, stream_id: "utt-1" };

  /** Sends the messages on one socket; the records it got and how it closed. */
  async function converse(messages: string[], until: (records: Json[]) => boolean) {
    const records: Json[] = [];
    let closed = false;
    let wake = () => {};
    const { socket, opened, ended } = textSocket(engine, await mint(engine, "tts"), (frame) => {
      records.push(JSON.parse(frame) as Json);
      wake();
    });
    void ended.then(() => ((closed = true), wake()));
    await opened;
    for (const m of messages) socket.send(m);
    const deadline = Date.now() + 10000;
    while (!until(records) && !closed && Date.now() < deadline) await new Promise<void>((r) => ((wake = r), setTimeout(r, 200)));
    await new Promise((r) => setTimeout(r, 100));
    const closedByEngine = closed;
    socket.close();
    await ended;
    return { records, closed: closedByEngine };
  }

  it.each([
    ...faultRows(CONFIG, { stream_id: { wrong: 5, required: true, oversize: "s".repeat(300) } }),
    ["keep_alive of the wrong type", { keep_alive: "yes" }],
    ["keep_alive null", { keep_alive: null }],
    ["cancel of the wrong type", { stream_id: "utt-1", cancel: "yes" }],
    ["cancel null", { stream_id: "utt-1", cancel: null }],
    ["a list", [1]],
  ] as [string, unknown][])("answers a message with %s with the connection's error and closes", async (_, message) => {
    const { records, closed } = await converse([JSON.stringify(message)], (r) => r.length > 0);
    expect(records).toEqual([expect.objectContaining({ stream_id: "", error_code: 400, error_type: "invalid_request" })]);
    expect(closed).toBe(true);
    await expectStillServing();
  });

  it("answers a binary message with the connection's error and closes", async () => {
    const stream = new Stream(engine, await mint(engine, "tts"), "/tts-websocket");
    await stream.open();
    stream.send({ kind: "binary", bytes: new Uint8Array(16) });
    await expectInvalidRequestThenClose(stream);
    await expectStillServing();
  });

  it.each([
    ...faultRows(CONFIG, {
      model: { wrong: 2, required: true, oversize: "m".repeat(100) },
      language: { wrong: ["es"], required: true, oversize: "e".repeat(100) },
      voice: { wrong: 5, required: true, oversize: "v".repeat(100) },
      audio_format: { wrong: true, required: true },
      sample_rate: { wrong: "48000", required: true },
      speed: { wrong: "1.1" },
    }).map(([name, config]) => [name, [config]] as [string, Json[]]),
    ["sample_rate with a fraction", [{ ...CONFIG, sample_rate: 48000.5 }]],
    ...faultRows(TEXT, { text: { wrong: 5, required: true, oversize: "a".repeat(10001) }, text_end: { wrong: "true" } }).map(
      ([name, text]) => [name, [CONFIG, text]] as [string, Json[]],
    ),
  ])("answers %s with the stream's error and goes on", async (_, messages) => {
    const { records, closed } = await converse(
      messages.map((m) => JSON.stringify(m)),
      (r) => r.some((x) => x.terminated === true),
    );
    expect(records).toEqual([
      expect.objectContaining({ stream_id: "utt-1", error_code: 400, error_type: "invalid_request" }),
      { stream_id: "utt-1", terminated: true },
    ]);
    expect(closed).toBe(false);
    await expectStillServing();
  });
});

describe("key request", () => {
  const bodyOf = (lane: unknown) => JSON.stringify({ lane, client_build: 500, edition: "linux", scene: "room", client_version: "0.5.0" });

  it.each([
    ["a lane of the wrong type", bodyOf(5), 400],
    ["a null lane", bodyOf(null), 400],
    ["a list for a body", "[]", 400],
    ["a body that is not JSON", "lane=caption", 400],
    ["a body over 64 KB", bodyOf("c".repeat(70000)), 413],
  ])("answers a signed request with %s with %i and its proof", async (_, body, status) => {
    const signed = signature(engine);
    const answer = await rawRequest(engine, { headers: { Authorization: signed.authorization, "Content-Type": "application/json" }, body });
    expect(answer.status).toBe(status);
    expect(signed.proven(answer.body, answer.proof)).toBe(true);
    await expectStillServing();
  });

  it.each([
    ["no Authorization", { Authorization: undefined }, 401],
    ["the secret as a bearer token", { Authorization: "SECRET" }, 401],
    ["another site's Origin", { Origin: "https://evil.example" }, 403],
    ["an opaque Origin", { Origin: "null" }, 403],
    ["another host name (DNS rebinding)", { Host: "evil.example:PORT" }, 403],
    ["localhost for a host name", { Host: "localhost:PORT" }, 403],
    ["no Host", { Host: undefined }, 400],
  ] as [string, Record<string, string | undefined>, number][])(
    "refuses a request with %s before reading its body",
    async (_, change, status) => {
      const signed = signature(engine);
      const headers: Record<string, string | undefined> = { Authorization: signed.authorization };
      for (const [name, value] of Object.entries(change)) {
        headers[name] = value === "SECRET" ? `Bearer ${engine.secret}` : value?.replace("PORT", String(engine.port));
      }
      const answer = await rawRequest(engine, { headers, body: bodyOf("caption") });
      expect(answer.status).toBe(status);
      expect(answer.body).not.toContain("api_key");
      await expectStillServing();
    },
  );

  it("refuses a request whose body has no length, and another method or path", async () => {
    const signed = signature(engine);
    const chunked = await rawRequest(engine, { headers: { Authorization: signed.authorization }, body: bodyOf("caption"), chunked: true });
    expect(chunked.status).toBe(411);
    expect((await rawRequest(engine, { method: "GET", headers: { Authorization: signed.authorization } })).status).toBe(405);
    expect((await rawRequest(engine, { path: "/v1/other", headers: { Authorization: signed.authorization } })).status).toBe(404);
    await expectStillServing();
  });

  it.each([
    ["without a signature", () => ({})],
    ["signed, but larger than 64 KB", () => ({ Authorization: signature(engine).authorization })],
  ])("answers a request %s at once, without waiting for a body it announced", async (_, headers) => {
    const answer = await new Promise<string>((resolveAnswer, reject) => {
      const socket = connect(engine.port, "127.0.0.1");
      let text = "";
      socket.on("data", (d: Buffer) => {
        text += d.toString();
        if (text.includes("\r\n\r\n")) {
          socket.destroy();
          resolveAnswer(text);
        }
      });
      socket.on("error", reject);
      const head = Object.entries({ Host: `127.0.0.1:${engine.port}`, "Content-Length": "10000000", ...headers() })
        .map(([n, v]) => `${n}: ${v}\r\n`)
        .join("");
      // Headers only: the announced ten megabytes never come.
      socket.write(`POST /v1/session-key HTTP/1.1\r\n${head}\r\n`);
      setTimeout(() => reject(new Error("no answer within 3 s")), 3000);
    });
    expect(answer).toMatch(/^HTTP\/1\.1 (401|413) /);
    await expectStillServing();
  });
});

describe("sockets from elsewhere", () => {
  it("refuses the handshake of a page of another site, and takes the program's page", async () => {
    const key = await mint(engine);
    const foreign = new Stream(engine, key, "/transcribe-websocket", "https://evil.example");
    await foreign.whenClosed();
    expect(foreign.frames).toEqual([]);
    const own = new Stream(engine, key, "/transcribe-websocket", PAGE_ORIGIN);
    await own.open();
    expect(own.closed).toBeNull();
    own.close();
    await own.whenClosed();
  });

  it("answers more speech-to-text sockets than it can recognise at once with 429", async () => {
    const streams: Stream[] = [];
    for (let i = 0; i < 9; i++) {
      const s = new Stream(engine, await mint(engine));
      await s.open();
      streams.push(s);
    }
    await streams[8]!.whenClosed();
    expect(serverErrors(streams[8]!.frames)).toEqual([expect.objectContaining({ code: 429 })]);
    expect(streams.slice(0, 8).every((s) => s.closed === null)).toBe(true);
    streams.forEach((s) => s.close());
    await Promise.all(streams.map((s) => s.whenClosed()));
    await expectStillServing();
  });
});

describe("bounds", () => {
  let tight: RunningEngine;
  beforeAll(async () => {
    tight = await startEngine([`--page-origin=${PAGE_ORIGIN}`, "--idle-seconds=1", "--max-connections=6"]);
  });
  afterAll(async () => {
    await tight?.stop();
  });

  it("ends a speech-to-text socket that hears nothing with the service's time-out error", async () => {
    const stream = new Stream(tight, await mint(tight));
    await stream.open();
    stream.send({ kind: "text", text: JSON.stringify(START) });
    const opened = Date.now();
    await stream.whenClosed();
    expect(Date.now() - opened).toBeLessThan(5000);
    expect(serverErrors(stream.frames)).toEqual([expect.objectContaining({ code: 408, type: "request_timeout" })]);
  });

  it("keeps a socket that sends keepalives", async () => {
    const stream = new Stream(tight, await mint(tight));
    await stream.open();
    stream.send({ kind: "text", text: JSON.stringify(START) });
    for (let i = 0; i < 6; i++) {
      await new Promise((r) => setTimeout(r, 400));
      stream.send({ kind: "text", text: JSON.stringify({ type: "keepalive" }) });
    }
    expect(stream.closed).toBeNull();
    stream.close();
  });

  it("keeps a speech-to-text socket whose client waits quietly for the finals of what it sent", async () => {
    // Sent far faster than it is decoded: the last finals come seconds after the client's last
    // frame (the end of audio), later than a quiet HTTP connection is kept here (two seconds).
    const sentence = await fliteSpeech("my brother is moving to a new apartment next week and we will help him");
    const audio = joined(silence(300), ...Array.from({ length: 4 }, () => joined(sentence, silence(900))));
    const stream = new Stream(tight, await mint(tight));
    await stream.open();
    stream.start(recipe("en"));
    await stream.play(audio);
    stream.send(END_OF_AUDIO_FRAME);
    await stream.whenClosed();
    expect(stream.closed?.code).toBe(1000);
    expect(transcript(stream.frames).finished).toBe(true);
    expect(words(transcript(stream.frames).original)).toContain("apartment");
  });

  it("closes a connection that never sends a request", async () => {
    const closedAfter = await new Promise<number>((resolveClosed) => {
      const opened = Date.now();
      const socket = connect(tight.port, "127.0.0.1");
      socket.on("close", () => resolveClosed(Date.now() - opened));
      socket.on("error", () => {});
    });
    expect(closedAfter).toBeLessThan(6000);
  });

  it("closes connections beyond its limit unanswered, and serves again once they are gone", async () => {
    const held = await Promise.all(
      Array.from(
        { length: 6 },
        () =>
          new Promise<ReturnType<typeof connect>>((r) => {
            const s = connect(tight.port, "127.0.0.1", () => r(s));
            s.on("error", () => {});
          }),
      ),
    );
    const extra = await new Promise<string>((resolveExtra) => {
      const s = connect(tight.port, "127.0.0.1", () => s.write(`GET /x HTTP/1.1\r\nHost: 127.0.0.1:${tight.port}\r\n\r\n`));
      let text = "";
      s.on("data", (d: Buffer) => (text += d.toString()));
      s.on("close", () => resolveExtra(text));
      s.on("error", () => {});
    });
    expect(extra).toBe("");
    held.forEach((s) => s.destroy());
    const until = Date.now() + 3000;
    let served = false;
    while (!served && Date.now() < until) {
      served =
        (
          await keyClient(tight)
            .mintKey({ scene: "other" })
            .catch(() => null)
        )?.ok === true;
      if (!served) await new Promise((r) => setTimeout(r, 100));
    }
    expect(served).toBe(true);
  });
});
