// Tests of one speech stream's life: opening, routing, backlog, end reasons, retirement.
import { describe, expect, it } from "vitest";
import type { SpeechKey } from "./keys";
import type { DecodedFrame } from "./wire";
import { openStream, type StreamOwner, type StreamRecord } from "./stream";
import { FakeSocketServer } from "./testing/fake-socket";
import { settle } from "./testing/sim";

const key = (leaseSeconds: number | null = 300): SpeechKey => ({
  apiKey: "secret-key-1",
  expiresAtMs: null,
  leaseSeconds,
  sessionID: "session-1",
});

function setup(options: { current?: boolean; withBacklog?: boolean; lease?: number | null } = {}) {
  const server = new FakeSocketServer();
  const received: DecodedFrame[] = [];
  const closed: boolean[] = [];
  const log: string[] = [];
  let current = options.current ?? true;
  const owner: StreamOwner = {
    isCurrent: () => current,
    startMessage: (prior) => JSON.stringify({ start: true, prior }),
    receive: (_s, frame) => received.push(frame),
    currentClosed: (_s, hadOpened) => closed.push(hadOpened),
    log: (line) => log.push(line),
  };
  const stream: StreamRecord = openStream({
    openSocket: server.openSocket,
    url: "wss://stt.test/transcribe-websocket",
    key: key(options.lease === undefined ? 300 : options.lease),
    prior: "Earlier words.",
    startedAt: 1000,
    withBacklog: options.withBacklog ?? false,
    owner,
  });
  return { server, socket: server.last(), stream, received, closed, log, setCurrent: (v: boolean) => (current = v) };
}

describe("a stream", () => {
  it("sends the start message first on open and logs the lease", async () => {
    const t = setup();
    expect(t.socket.apiKey).toBe("secret-key-1");
    t.socket.acceptOpen();
    expect(t.stream.open).toBe(true);
    expect(t.socket.textFrames()).toEqual([JSON.stringify({ start: true, prior: "Earlier words." })]);
    expect(t.log).toEqual(["stream open (lease 300 s)"]);
    expect(await t.stream.opened).toEqual({ ok: true });
  });

  it("logs a missing lease as ?", () => {
    const t = setup({ lease: null });
    t.socket.acceptOpen();
    expect(t.log).toEqual(["stream open (lease ? s)"]);
  });

  it("fails its opening with notConnected when the socket closes first", async () => {
    const t = setup();
    t.socket.serverClose(1006, "");
    expect(await t.stream.opened).toEqual({ ok: false, error: { domain: "sonioxClient", kind: "notConnected" } });
    expect(t.stream.endReason).toBe("closed 1006");
    expect(t.closed).toEqual([false]);
    expect(t.log).toEqual(["stream 0 closed 1006"]);
  });

  it("reports a close of the current stream after it opened, with a trimmed reason", () => {
    const t = setup();
    t.socket.acceptOpen();
    t.stream.becomeCurrent(4);
    t.socket.serverClose(1011, " going away ");
    expect(t.stream.endReason).toBe("closed 1011  going away");
    expect(t.closed).toEqual([true]);
    expect(t.log.at(-1)).toBe("stream 4 closed 1011  going away");
    expect(t.stream.isEnded).toBe(true);
  });

  it("hands frames to the engine decoded, and only while current", () => {
    const t = setup();
    t.socket.acceptOpen();
    t.socket.pushText('{"tokens":[]}');
    t.setCurrent(false);
    t.socket.pushText('{"tokens":[{"text":"x","is_final":true}]}');
    expect(t.received).toEqual([{ kind: "response", response: { tokens: [] }, finished: false }]);
  });

  it("ends itself on a server error or a finished response, keeping the first server error", async () => {
    const t = setup();
    t.socket.acceptOpen();
    t.socket.pushText('{"error_code":503,"error_type":"busy"}');
    t.socket.pushText('{"error_code":413,"error_type":"max_duration_reached"}');
    expect(t.stream.endReason).toBe("server 503 busy");
    expect(t.received.map((f) => f.kind)).toEqual(["serverError", "serverError"]);
    await t.stream.ended;
    const u = setup();
    u.socket.acceptOpen();
    u.socket.pushText('{"tokens":[],"finished":true}');
    expect(u.stream.isEnded).toBe(true);
    expect(u.stream.endReason).toBeNull();
  });

  it("a successor keeps early frames in order, drops server errors and records their end reason", () => {
    const t = setup({ current: false, withBacklog: true });
    t.socket.acceptOpen();
    t.socket.pushText('{"tokens":[{"text":" a","is_final":true}]}');
    t.socket.pushBinary(new Uint8Array([0xff]));
    t.socket.pushText('{"error_code":503}');
    t.socket.pushText('{"tokens":[{"text":" b","is_final":true}]}');
    expect(t.stream.endReason).toBe("server 503 unknown");
    const kept = t.stream.becomeCurrent(2);
    expect(kept.map((f) => (f.kind === "response" ? f.response.tokens[0]?.text : f.kind))).toEqual([" a", "undecodable", " b"]);
    expect(t.stream.becomeCurrent(2)).toEqual([]);
    expect(t.stream.generation).toBe(2);
    expect(t.received).toEqual([]);
  });

  it("a later server error on a successor overwrites an earlier end reason", () => {
    const t = setup({ current: false, withBacklog: true });
    t.socket.acceptOpen();
    t.socket.pushText('{"error_code":503}');
    t.socket.pushText('{"error_code":413,"error_type":"max_duration_reached"}');
    expect(t.stream.endReason).toBe("server 413 max_duration_reached");
  });

  it("once retired sends no start message, delivers nothing and closes its socket", async () => {
    const t = setup();
    t.stream.retire();
    expect(await t.stream.opened).toMatchObject({ ok: false });
    t.socket.acceptOpen();
    expect(t.socket.textFrames()).toEqual([]);
    await settle();
    expect(t.socket.state).toBe("closed");
    expect(t.closed).toEqual([]);
    expect(t.stream.isEnded).toBe(true);
  });

  it("logs a socket that cannot be created with the error's type and closes as never opened", async () => {
    const log: string[] = [];
    const closed: boolean[] = [];
    const stream = openStream({
      openSocket: () => {
        throw new TypeError("malformed address");
      },
      url: "not a url",
      key: key(),
      prior: null,
      startedAt: 0,
      withBacklog: false,
      owner: {
        isCurrent: () => true,
        startMessage: () => "{}",
        receive: () => {},
        currentClosed: (_s, hadOpened) => closed.push(hadOpened),
        log: (line) => log.push(line),
      },
    });
    expect(log[0]).toBe("stream could not be opened: TypeError: malformed address");
    expect(closed).toEqual([false]);
    expect((await stream.opened).ok).toBe(false);
  });

  it("sends end of audio once", () => {
    const t = setup();
    t.socket.acceptOpen();
    t.stream.sendEndOfAudio();
    t.stream.sendEndOfAudio();
    expect(t.socket.textFrames().filter((f) => f === "")).toHaveLength(1);
  });
});
