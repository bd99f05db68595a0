// The socket adapter of the speech sockets (captions and read-aloud): opening an authenticated
// WebSocket over the webview's constructor, binary frames as bytes, and every failure as a close.
import { errorText } from "../host/host-error";

/** A frame handed to a socket. */
export type SocketFrame = { readonly kind: "text"; readonly text: string } | { readonly kind: "binary"; readonly bytes: Uint8Array };

/** A frame as a socket delivers it: the text of a text frame or the bytes of a binary one. */
export type RawFrame = string | Uint8Array;

export interface SocketCallbacks {
  onOpen(): void;
  onMessage(data: RawFrame): void;
  /** Every failure of the socket arrives here too; there is no separate error callback. */
  onClose(event: { code: number; reason: string }): void;
}

export interface SocketHandle {
  /** Written only while the socket is open; dropped silently otherwise. */
  send(frame: SocketFrame): void;
  /** Close code 1000, unless already closing or closed. */
  close(): void;
}

export interface TextSocketHandle {
  send(text: string): void;
  close(): void;
}

export type OpenSocket = (url: string, apiKey: string, callbacks: SocketCallbacks) => SocketHandle;
export type OpenTextSocket = (url: string, apiKey: string, callbacks: SocketCallbacks) => TextSocketHandle;

/** The part of the webview's WebSocket this module uses. */
export interface WebSocketLike {
  readonly readyState: number;
  binaryType: string;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onclose: ((event: { code: number; reason: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string | Uint8Array): void;
  close(code?: number, reason?: string): void;
}

export type WebSocketFactory = new (url: string, protocols: string[]) => WebSocketLike;

/** The subprotocol that tells the service the next offered subprotocol is the key. */
export const KEY_SUBPROTOCOL = "soniox-api-key";

const OPEN = 1;
const CLOSING = 2;
const CLOSED = 3;

function asBytes(data: unknown): Uint8Array | null {
  if (data instanceof Uint8Array) return data;
  if (data instanceof ArrayBuffer) return new Uint8Array(data);
  if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
  return null;
}

function connect(factory: WebSocketFactory, url: string, apiKey: string, callbacks: SocketCallbacks): WebSocketLike | null {
  let ws: WebSocketLike;
  try {
    // The key travels only as the second subprotocol: never in the URL or a message.
    ws = new factory(url, [KEY_SUBPROTOCOL, apiKey]);
  } catch (error) {
    // A socket that cannot even be created (a malformed address) still ends as a close, later,
    // as a real socket would.
    const reason = errorText(error);
    void Promise.resolve().then(() => callbacks.onClose({ code: 1006, reason }));
    return null;
  }
  ws.binaryType = "arraybuffer";
  ws.onopen = () => callbacks.onOpen();
  ws.onmessage = (event) => {
    if (typeof event.data === "string") callbacks.onMessage(event.data);
    else {
      const bytes = asBytes(event.data);
      if (bytes) callbacks.onMessage(bytes);
    }
  };
  ws.onclose = (event) => callbacks.onClose({ code: event.code, reason: event.reason });
  ws.onerror = () => {}; // the close that follows carries the failure
  return ws;
}

function closer(ws: WebSocketLike | null): () => void {
  return () => {
    if (!ws || ws.readyState === CLOSING || ws.readyState === CLOSED) return;
    ws.close(1000);
  };
}

export function openSocket(factory: WebSocketFactory, url: string, apiKey: string, callbacks: SocketCallbacks): SocketHandle {
  const ws = connect(factory, url, apiKey, callbacks);
  return {
    send(frame) {
      if (!ws || ws.readyState !== OPEN) return;
      ws.send(frame.kind === "text" ? frame.text : frame.bytes);
    },
    close: closer(ws),
  };
}

/** The text-only form, for read-aloud's synthesis sockets. */
export function openTextSocket(factory: WebSocketFactory, url: string, apiKey: string, callbacks: SocketCallbacks): TextSocketHandle {
  const ws = connect(factory, url, apiKey, callbacks);
  return {
    send(text) {
      if (ws && ws.readyState === OPEN) ws.send(text);
    },
    close: closer(ws),
  };
}

/** `openSocket` bound to the webview's WebSocket constructor, as the engine receives it. */
export function socketOpener(factory: WebSocketFactory): OpenSocket {
  return (url, apiKey, callbacks) => openSocket(factory, url, apiKey, callbacks);
}

export function textSocketOpener(factory: WebSocketFactory): OpenTextSocket {
  return (url, apiKey, callbacks) => openTextSocket(factory, url, apiKey, callbacks);
}
