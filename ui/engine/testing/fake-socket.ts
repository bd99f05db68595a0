// A socket factory for engine tests: records every socket with the frames sent on it, and lets
// the test (or a fake service) open it, push server frames and close it. Callbacks are delivered
// as queued events, never inside the call that caused them, as a browser does.
import type { OpenSocket, SocketCallbacks, SocketFrame, SocketHandle } from "../socket";

export type FakeSocketState = "connecting" | "open" | "closing" | "closed";

export class FakeSocket implements SocketHandle {
  state: FakeSocketState = "connecting";
  readonly sent: SocketFrame[] = [];
  closedBy: "client" | "server" | null = null;

  constructor(
    readonly id: number,
    readonly url: string,
    readonly apiKey: string,
    private readonly callbacks: SocketCallbacks,
    private readonly server: FakeSocketServer,
  ) {}

  send(frame: SocketFrame): void {
    if (this.state !== "open") return;
    this.sent.push(frame);
    this.server.onClientFrame?.(this, frame);
  }

  close(): void {
    if (this.state === "closing" || this.state === "closed") return;
    const wasOpen = this.state === "open";
    this.state = "closing";
    this.closedBy = "client";
    queueMicrotask(() => this.finishClose(wasOpen ? 1000 : 1006, ""));
  }

  // ---- the server side -----------------------------------------------------------------------

  /** Completes the handshake. */
  acceptOpen(): void {
    if (this.state !== "connecting") return;
    this.state = "open";
    this.callbacks.onOpen();
  }

  pushText(text: string): void {
    if (this.state !== "open") return;
    this.callbacks.onMessage(text);
  }

  pushJson(value: unknown): void {
    this.pushText(JSON.stringify(value));
  }

  pushBinary(bytes: Uint8Array): void {
    if (this.state !== "open") return;
    this.callbacks.onMessage(bytes);
  }

  /** The server (or the network) ends the connection. */
  serverClose(code = 1000, reason = ""): void {
    if (this.state === "closed") return;
    if (this.state !== "closing") this.closedBy = "server";
    this.finishClose(code, reason);
  }

  get isLive(): boolean {
    return this.state === "connecting" || this.state === "open";
  }

  textFrames(): string[] {
    return this.sent.flatMap((f) => (f.kind === "text" ? [f.text] : []));
  }

  binaryFrames(): Uint8Array[] {
    return this.sent.flatMap((f) => (f.kind === "binary" ? [f.bytes] : []));
  }

  /** The start message, parsed. */
  startMessage(): Record<string, unknown> | null {
    const first = this.sent[0];
    return first && first.kind === "text" ? (JSON.parse(first.text) as Record<string, unknown>) : null;
  }

  private finishClose(code: number, reason: string): void {
    if (this.state === "closed") return;
    this.state = "closed";
    this.server.onClosed?.(this);
    this.callbacks.onClose({ code, reason });
  }
}

export class FakeSocketServer {
  readonly sockets: FakeSocket[] = [];
  /** Called for every new socket (a fake service attaches here). */
  onConnect: ((socket: FakeSocket) => void) | null = null;
  onClientFrame: ((socket: FakeSocket, frame: SocketFrame) => void) | null = null;
  onClosed: ((socket: FakeSocket) => void) | null = null;

  readonly openSocket: OpenSocket = (url, apiKey, callbacks) => {
    const socket = new FakeSocket(this.sockets.length + 1, url, apiKey, callbacks, this);
    this.sockets.push(socket);
    this.onConnect?.(socket);
    return socket;
  };

  last(): FakeSocket {
    const s = this.sockets[this.sockets.length - 1];
    if (!s) throw new Error("no socket was opened");
    return s;
  }

  live(): FakeSocket[] {
    return this.sockets.filter((s) => s.isLive);
  }
}

/** Where test engines connect; the fake socket server answers whatever the address. */
export const TEST_ENDPOINT = "wss://speech.test/transcribe-websocket";
