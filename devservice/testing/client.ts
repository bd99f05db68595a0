// Clients the devservice tests speak through: HTTP helpers, key requests and a recording test socket.
import { WebSocket } from "ws";
import { pcmFrames } from "./speech.js";

export const START_MESSAGE = {
  model: "stt-rt-v5",
  audio_format: "pcm_s16le",
  sample_rate: 16000,
  num_channels: 1,
  language_hints: ["zh"],
  enable_language_identification: true,
  enable_speaker_diarization: true,
  enable_endpoint_detection: false,
  translation: { type: "one_way", target_language: "zh" },
};

export const KEY_REQUEST = { lane: "caption", client_build: 500, edition: "linux", scene: "room", client_version: "0.5.0" };

export async function post(base: string, path: string, body: unknown, headers: Record<string, string> = {}): Promise<Response> {
  return fetch(base + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", Accept: "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
}

export async function control(base: string, path: string, body: unknown = {}, method = "POST"): Promise<unknown> {
  const res = await fetch(`${base}/control/${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: method === "GET" ? undefined : JSON.stringify(body),
  });
  const value: unknown = await res.json();
  if (!res.ok) throw new Error(`control ${path}: ${res.status} ${JSON.stringify(value)}`);
  return value;
}

export async function mintKey(
  base: string,
  overrides: Record<string, unknown> = {},
): Promise<{ api_key: string; session_id: string; max_session_seconds?: number; expires_at: string }> {
  const res = await post(base, "/v1/session-key", { ...KEY_REQUEST, ...overrides });
  if (res.status !== 200) throw new Error(`key request answered ${res.status}`);
  return (await res.json()) as { api_key: string; session_id: string; max_session_seconds?: number; expires_at: string };
}

export type Frame = { kind: "json"; value: Record<string, unknown> } | { kind: "other"; text: string };

/** A WebSocket client that keeps every frame and the close, and lets a test wait for either. */
export class TestSocket {
  readonly frames: Record<string, unknown>[] = [];
  closed: { code: number; reason: string } | null = null;
  private waiters: (() => void)[] = [];
  readonly opened: Promise<void>;

  constructor(readonly ws: WebSocket) {
    this.opened = new Promise((resolve, reject) => {
      ws.once("open", () => resolve());
      ws.once("error", reject);
    });
    // Tests that never wait for the opening must not leave an unhandled rejection behind.
    this.opened.catch(() => {});
    ws.on("message", (data) => {
      this.frames.push(JSON.parse(String(data)) as Record<string, unknown>);
      this.wake();
    });
    ws.on("close", (code, reason) => {
      this.closed = { code, reason: reason.toString() };
      this.wake();
    });
    ws.on("error", () => this.wake());
  }

  static open(url: string, protocols: string[] | undefined): TestSocket {
    return new TestSocket(protocols ? new WebSocket(url, protocols) : new WebSocket(url));
  }

  private wake(): void {
    const waiters = this.waiters;
    this.waiters = [];
    for (const w of waiters) w();
  }

  /** Resolves once the test holds; rejects after the time-out with what was seen. */
  until(test: () => boolean, what: string, timeoutMs = 20000): Promise<void> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(
        () =>
          reject(
            new Error(
              `timed out waiting for ${what}; frames: ${JSON.stringify(this.frames).slice(-1500)}; closed: ${JSON.stringify(this.closed)}`,
            ),
          ),
        timeoutMs,
      );
      const check = () => {
        if (test()) {
          clearTimeout(timer);
          resolve();
        } else if (this.closed && !test()) {
          clearTimeout(timer);
          reject(
            new Error(`socket closed ${JSON.stringify(this.closed)} before ${what}; frames: ${JSON.stringify(this.frames).slice(-1500)}`),
          );
        } else {
          this.waiters.push(check);
        }
      };
      check();
    });
  }

  untilClosed(timeoutMs = 20000): Promise<{ code: number; reason: string }> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("timed out waiting for the close")), timeoutMs);
      const check = () => {
        if (this.closed) {
          clearTimeout(timer);
          resolve(this.closed);
        } else this.waiters.push(check);
      };
      check();
    });
  }

  sendJson(value: unknown): void {
    this.ws.send(JSON.stringify(value));
  }

  sendPcm(samples: Int16Array): void {
    for (const frame of pcmFrames(samples)) this.ws.send(frame);
  }

  close(): void {
    if (this.ws.readyState === WebSocket.OPEN || this.ws.readyState === WebSocket.CONNECTING) this.ws.terminate();
  }
}

export interface WireToken {
  text: string;
  is_final: boolean;
  start_ms?: number;
  end_ms?: number;
  speaker?: string;
  language?: string;
  translation_status?: string;
  source_language?: string;
  confidence?: number;
}

export function tokensOf(frames: Record<string, unknown>[]): WireToken[] {
  return frames.flatMap((f) => (Array.isArray(f.tokens) ? (f.tokens as WireToken[]) : []));
}

export function finalText(frames: Record<string, unknown>[], status: "original" | "translation"): string {
  return tokensOf(frames)
    .filter(
      (t) =>
        t.is_final &&
        t.text !== "<fin>" &&
        t.text !== "<end>" &&
        (status === "translation" ? t.translation_status === "translation" : t.translation_status !== "translation"),
    )
    .map((t) => t.text)
    .join("");
}
