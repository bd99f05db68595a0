// Synthesis sockets for tests: each records what the client sent and lets the test play the
// service (open, push records, close). Callbacks arrive as queued events, as in a browser.
import type { OpenTextSocket, SocketCallbacks, TextSocketHandle } from "../../engine/socket";

export class FakeTextSocket implements TextSocketHandle {
  state: "connecting" | "open" | "closing" | "closed" = "connecting";
  readonly sent: string[] = [];
  closedBy: "client" | "server" | null = null;
  /** Makes the next `send` throw, as a socket torn down underneath would. */
  throwOnSend = false;

  constructor(
    readonly url: string,
    readonly apiKey: string,
    private readonly callbacks: SocketCallbacks,
  ) {}

  send(text: string): void {
    if (this.throwOnSend) throw new Error("socket is gone");
    if (this.state === "open") this.sent.push(text);
  }
  close(): void {
    if (this.state === "closing" || this.state === "closed") return;
    const code = this.state === "open" ? 1000 : 1006;
    this.state = "closing";
    this.closedBy = "client";
    queueMicrotask(() => this.finish(code, ""));
  }
  acceptOpen(): void {
    if (this.state !== "connecting") return;
    this.state = "open";
    this.callbacks.onOpen();
  }
  push(value: unknown): void {
    if (this.state === "open") this.callbacks.onMessage(typeof value === "string" ? value : JSON.stringify(value));
  }
  pushBinary(bytes: Uint8Array): void {
    if (this.state === "open") this.callbacks.onMessage(bytes);
  }
  serverClose(code: number, reason = ""): void {
    if (this.state === "closed") return;
    this.closedBy ??= "server";
    this.finish(code, reason);
  }
  /** The JSON messages sent, parsed. */
  messages(): Record<string, unknown>[] {
    return this.sent.map((t) => JSON.parse(t) as Record<string, unknown>);
  }
  private finish(code: number, reason: string): void {
    if (this.state === "closed") return;
    this.state = "closed";
    this.callbacks.onClose({ code, reason });
  }
}

export class FakeTextSockets {
  readonly all: FakeTextSocket[] = [];
  /** Makes the next open throw. */
  throwOnOpen: Error | null = null;

  readonly open: OpenTextSocket = (url, apiKey, callbacks) => {
    if (this.throwOnOpen) {
      const error = this.throwOnOpen;
      this.throwOnOpen = null;
      throw error;
    }
    const socket = new FakeTextSocket(url, apiKey, callbacks);
    this.all.push(socket);
    return socket;
  };

  last(): FakeTextSocket {
    const s = this.all.at(-1);
    if (!s) throw new Error("no socket opened");
    return s;
  }
}

/** Base64 of little-endian float32 samples, as the service sends them. */
export function floatAudio(samples: readonly number[]): string {
  const bytes = new Uint8Array(samples.length * 4);
  const view = new DataView(bytes.buffer);
  samples.forEach((s, i) => view.setFloat32(i * 4, s, true));
  return btoa(String.fromCharCode(...bytes));
}
