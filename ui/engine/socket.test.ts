// Tests of the socket adapter over a recording WebSocket stand-in.
import { describe, expect, it } from "vitest";
import { openSocket, openTextSocket, type SocketCallbacks, type WebSocketLike } from "./socket";
import { END_OF_AUDIO_FRAME, KEEPALIVE_FRAME } from "./wire";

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
