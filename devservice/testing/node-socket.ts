// The engine's socket opener and the host's HTTP fetch over Node, for engine tests outside a page.
import { WebSocket } from "ws";

/**
 * Node stand-ins for the page's socket opener and the host's HTTP fetch, for running engine
 * parts in Node against the devservice. Shapes follow the program's socket convention: the
 * subprotocol pair "soniox-api-key" + key, binary frames as byte arrays, every failure a close.
 */

export type OutgoingFrame = { kind: "text"; text: string } | { kind: "binary"; bytes: Uint8Array };

export interface SocketCallbacks {
  onOpen: () => void;
  onMessage: (data: string | Uint8Array) => void;
  onClose: (event: { code: number; reason: string }) => void;
}

export interface NodeSocketHandle {
  send: (frame: OutgoingFrame) => void;
  close: () => void;
  /** Test-only: the underlying client. */
  raw: WebSocket;
}

export function openNodeSocket(url: string, key: string, callbacks: SocketCallbacks): NodeSocketHandle {
  const ws = new WebSocket(url, ["soniox-api-key", key]);
  let closed = false;
  ws.binaryType = "nodebuffer";
  ws.on("open", () => callbacks.onOpen());
  ws.on("message", (data, isBinary) => {
    const buffer = Buffer.isBuffer(data) ? data : Array.isArray(data) ? Buffer.concat(data) : Buffer.from(data as ArrayBuffer);
    callbacks.onMessage(isBinary ? new Uint8Array(buffer) : buffer.toString("utf8"));
  });
  ws.on("close", (code, reason) => {
    if (closed) return;
    closed = true;
    callbacks.onClose({ code, reason: reason.toString("utf8") });
  });
  // A failed handshake or a broken connection arrives as the close that follows.
  ws.on("error", () => {});
  return {
    raw: ws,
    send(frame) {
      if (ws.readyState !== WebSocket.OPEN) return;
      if (frame.kind === "text") ws.send(frame.text);
      else ws.send(frame.bytes);
    },
    close() {
      if (ws.readyState === WebSocket.CLOSING || ws.readyState === WebSocket.CLOSED) return;
      if (ws.readyState === WebSocket.CONNECTING) ws.terminate();
      else ws.close(1000);
    },
  };
}

export interface HostFetchRequest {
  method: string;
  url: string;
  headers?: Record<string, string>;
  body?: string;
}

/** Answers the status and the parsed JSON body: null when empty, {error: "non_json_response", status} when not JSON. */
export async function nodeHostFetch(request: HostFetchRequest): Promise<{ status: number; body: unknown }> {
  const res = await fetch(request.url, {
    method: request.method,
    headers: request.headers,
    body: request.body,
    signal: AbortSignal.timeout(15000),
  });
  const text = await res.text();
  if (text === "") return { status: res.status, body: null };
  try {
    return { status: res.status, body: JSON.parse(text) as unknown };
  } catch {
    return { status: res.status, body: { error: "non_json_response", status: res.status } };
  }
}
