// A running ardeno-speech for tests, and the program's own clients pointed at it: the key
// client, the socket opener and the frame decoder of the UI engine.
import { spawn, type ChildProcess } from "node:child_process";
import { createHmac, randomBytes } from "node:crypto";
import { request as httpRequest } from "node:http";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { WebSocket } from "ws";
import { parseWav, resample, toInt16 } from "../../devservice/audio";
import { KeyServiceClient } from "../../ui/engine/keys";
import {
  decodeFrame,
  socketOpener,
  startMessage,
  textSocketOpener,
  type DecodedFrame,
  type SessionRecipe,
  type SocketFrame,
  type SocketHandle,
  type WebSocketFactory,
} from "../../ui/engine/protocol";

export const ENGINE = process.env.ARDENO_SPEECH_EXECUTABLE ?? resolve(import.meta.dirname, "../../build/ardeno-speech");

export interface RunningEngine {
  port: number;
  targets: string[];
  secret: string;
  child: ChildProcess;
  stderr: () => string;
  stop(): Promise<void>;
}

/** The Origin of the program's own pages. */
export const PAGE_ORIGIN = "ardeno-ui://app";

export async function startEngine(args: string[] = [`--page-origin=${PAGE_ORIGIN}`]): Promise<RunningEngine> {
  const secret = randomBytes(32).toString("hex");
  const child = spawn(ENGINE, args, { stdio: ["pipe", "pipe", "pipe"] });
  let stderr = "";
  child.stderr!.on("data", (d: Buffer) => (stderr += d.toString()));
  child.stdin!.write(`${secret}\n`);
  const line = await new Promise<string>((resolveLine, reject) => {
    let out = "";
    child.stdout!.on("data", (d: Buffer) => {
      out += d.toString();
      if (out.includes("\n")) resolveLine(out.split("\n")[0]!);
    });
    child.on("exit", (code) => reject(new Error(`engine exited ${code}: ${stderr}`)));
  });
  const [, port, targets] = line.split(" ");
  const exited = new Promise<void>((r) => child.on("exit", () => r()));
  return {
    port: Number(port),
    targets: targets === "-" ? [] : targets!.split(","),
    secret,
    child,
    stderr: () => stderr,
    async stop() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      // Closing its standard input is how the program ends it.
      child.stdin!.end();
      await exited;
    },
  };
}

// The signatures the program makes with the engine's secret: HMAC-SHA-512 cut to 256 bits.
function mac(secret: string, purpose: string, nonce: string, body = ""): string {
  return createHmac("sha512", Buffer.from(secret, "hex"))
    .update(`ardeno-speech ${purpose}\n${nonce}\n${body}`)
    .digest()
    .subarray(0, 32)
    .toString("hex");
}

/** A key request signed as the program signs it, and the check of the engine's proof. */
export function signature(engine: RunningEngine, secret = engine.secret) {
  const nonce = randomBytes(16).toString("hex");
  return {
    authorization: `Ardeno-MAC ${nonce} ${mac(secret, "key request", nonce)}`,
    proven: (body: string, proof: string | null) => proof === mac(engine.secret, "key answer", nonce, body),
  };
}

/**
 * The UI engine's key client, its requests carried by fetch as the program's own fetch carries
 * them: signed, and answered only with what the engine proves it wrote. `authorization` replaces
 * the signature when given (null: none at all).
 */
export function keyClient(engine: RunningEngine, authorization?: string | null): KeyServiceClient {
  return new KeyServiceClient({
    http: async (request) => {
      const signed = signature(engine);
      const header = authorization === undefined ? signed.authorization : authorization;
      const headers = { ...request.headers, ...(header === null ? {} : { Authorization: header }) };
      const response = await fetch(request.url, { method: request.method, headers, body: request.body });
      const text = await response.text();
      if (authorization === undefined && !signed.proven(text, response.headers.get("ardeno-proof"))) {
        throw new Error(`unproven answer ${response.status} ${text}`);
      }
      let json: unknown = null;
      try {
        json = text === "" ? null : JSON.parse(text);
      } catch {
        json = { error: "non_json_response", status: response.status };
      }
      return { status: response.status, json };
    },
    baseUrl: `http://127.0.0.1:${engine.port}`,
    version: "0.5.0",
    os: { family: "linux", version: "Debian 12" },
    locale: "en",
  });
}

export async function mint(engine: RunningEngine, lane: "caption" | "tts" = "caption"): Promise<string> {
  const result = await keyClient(engine).mintKey({ lane, scene: "other" });
  if (!result.ok) throw new Error(`key refused: ${result.code}`);
  return result.value.apiKey;
}

export interface RawRequest {
  method?: string;
  path?: string;
  headers?: Record<string, string | undefined>;
  body?: string | Buffer;
  /** Sends the body without a Content-Length (chunked). */
  chunked?: boolean;
}

/** One HTTP request exactly as given (Host and Origin included), its status, body and proof. */
export function rawRequest(
  engine: RunningEngine,
  r: RawRequest,
): Promise<{ status: number; body: string; proof: string | null; ms: number }> {
  const started = Date.now();
  return new Promise((resolveAnswer, reject) => {
    const headers: Record<string, string> = { Host: `127.0.0.1:${engine.port}` };
    for (const [name, value] of Object.entries(r.headers ?? {})) {
      if (value === undefined) delete headers[name];
      else headers[name] = value;
    }
    if (r.body !== undefined && !r.chunked) headers["Content-Length"] = String(Buffer.byteLength(r.body));
    const req = httpRequest(
      {
        host: "127.0.0.1",
        port: engine.port,
        method: r.method ?? "POST",
        path: r.path ?? "/v1/session-key",
        headers,
        setHost: false,
        agent: false,
      },
      (res) => {
        const chunks: Buffer[] = [];
        res.on("data", (c: Buffer) => chunks.push(c));
        res.on("end", () => {
          const proof = res.headers["ardeno-proof"];
          resolveAnswer({
            status: res.statusCode ?? 0,
            body: Buffer.concat(chunks).toString("utf8"),
            proof: typeof proof === "string" ? proof : null,
            ms: Date.now() - started,
          });
        });
      },
    );
    req.on("error", reject);
    if (r.body !== undefined) req.write(r.body);
    req.end();
  });
}

export function recipe(target: string, spoken: string | null = null): SessionRecipe {
  const hints = [target];
  if (spoken !== null && spoken !== target) hints.push(spoken);
  return {
    translation: { type: "one_way", targetLanguage: target },
    languageHints: hints,
    profile: "listening",
    pace: "balanced",
    diarization: true,
    context: null,
  } as SessionRecipe;
}

/** WebSocket as the program's page opens it: with the page's Origin (or the one given). */
function pageWebSocket(origin: string | null): WebSocketFactory {
  class PageWebSocket extends WebSocket {
    constructor(url: string, protocols?: string | string[]) {
      super(url, protocols, origin === null ? {} : { origin });
    }
  }
  return PageWebSocket as unknown as WebSocketFactory;
}

/** One speech-to-text stream opened the program's way; every frame decoded as the engine does. */
export class Stream {
  readonly frames: DecodedFrame[] = [];
  /** Frames the program's decoder refused; the engine must never send one. */
  undecodable = 0;
  closed: { code: number; reason: string } | null = null;
  private readonly socket: SocketHandle;
  private readonly opened: Promise<void>;
  private readonly ended: Promise<void>;
  private waiters: (() => void)[] = [];

  constructor(engine: RunningEngine, key: string, path = "/transcribe-websocket", origin: string | null = PAGE_ORIGIN) {
    let open = () => {};
    let end = () => {};
    this.opened = new Promise((r) => (open = r));
    this.ended = new Promise((r) => (end = r));
    this.socket = socketOpener(pageWebSocket(origin))(`ws://127.0.0.1:${engine.port}${path}`, key, {
      onOpen: () => open(),
      onMessage: (data) => {
        try {
          this.frames.push(decodeFrame(data));
        } catch {
          this.undecodable += 1;
        }
        for (const w of this.waiters.splice(0)) w();
      },
      onClose: (record) => {
        this.closed = record;
        open();
        end();
        for (const w of this.waiters.splice(0)) w();
      },
    });
  }

  open(): Promise<void> {
    return this.opened;
  }
  send(frame: SocketFrame): void {
    this.socket.send(frame);
  }
  start(r: SessionRecipe): void {
    this.send({ kind: "text", text: startMessage(r, null) });
  }
  close(): void {
    this.socket.close();
  }
  whenClosed(): Promise<void> {
    return this.ended;
  }
  /** Resolves once `test` holds for the frames so far, or rejects after `ms`. */
  async until(test: (frames: DecodedFrame[]) => boolean, ms = 20000): Promise<void> {
    const deadline = Date.now() + ms;
    while (!test(this.frames)) {
      if (this.closed && !test(this.frames)) throw new Error("stream closed first");
      const left = deadline - Date.now();
      if (left <= 0) throw new Error("timed out waiting for frames");
      await new Promise<void>((r) => {
        const timer = setTimeout(r, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          r();
        });
      });
    }
  }

  /** Sends audio as 20 ms frames, faster than real time but in small bursts. */
  async play(samples: Int16Array): Promise<void> {
    const bytes = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
    for (let at = 0, n = 0; at < bytes.length; at += 640, n++) {
      this.send({ kind: "binary", bytes: new Uint8Array(bytes.subarray(at, Math.min(at + 640, bytes.length))) });
      if (n % 25 === 24) await new Promise((r) => setTimeout(r, 10));
    }
  }
}

export function textSocket(engine: RunningEngine, key: string, onMessage: (frame: string) => void, origin: string | null = PAGE_ORIGIN) {
  let open = () => {};
  let closed = (_: { code: number; reason: string }) => {};
  const opened = new Promise<void>((r) => (open = r));
  const ended = new Promise<{ code: number; reason: string }>((r) => (closed = r));
  const socket = textSocketOpener(pageWebSocket(origin))(`ws://127.0.0.1:${engine.port}/tts-websocket`, key, {
    onOpen: () => open(),
    onMessage: (data) => onMessage(typeof data === "string" ? data : Buffer.from(data).toString("utf8")),
    onClose: (record) => closed(record),
  });
  return { socket, opened, ended };
}

/** Speech made now by flite, as 16 kHz mono samples. */
/** Sends `messages` on a read-aloud socket and collects its records until `until` holds (at most 15 s). */
export async function converse(
  engine: RunningEngine,
  messages: string[],
  until: (records: Record<string, unknown>[]) => boolean,
): Promise<Record<string, unknown>[]> {
  const records: Record<string, unknown>[] = [];
  let wake = () => {};
  const { socket, opened } = textSocket(engine, await mint(engine, "tts"), (frame) => {
    records.push(JSON.parse(frame) as Record<string, unknown>);
    wake();
  });
  await opened;
  for (const m of messages) socket.send(m);
  const deadline = Date.now() + 15000;
  while (!until(records) && Date.now() < deadline) await new Promise<void>((r) => ((wake = r), setTimeout(r, 200)));
  socket.close();
  return records;
}

export async function fliteSpeech(text: string, voice = "slt"): Promise<Int16Array> {
  const dir = await mkdtemp(join(tmpdir(), "ardeno-speech-test-"));
  try {
    const file = join(dir, "speech.wav");
    await new Promise<void>((ok, fail) => {
      const child = spawn("flite", ["-voice", voice, "-t", text, "-o", file], { stdio: "ignore" });
      child.on("error", fail);
      child.on("exit", (code) => (code === 0 ? ok() : fail(new Error(`flite exited ${code}`))));
    });
    const audio = parseWav(await readFile(file));
    return toInt16(resample(audio.samples, audio.sampleRate, 16000));
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

export function silence(ms: number): Int16Array {
  return new Int16Array(16 * ms);
}

export function joined(...parts: Int16Array[]): Int16Array {
  const out = new Int16Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

export type Response = Extract<DecodedFrame, { kind: "response" }>["response"];

export function responses(frames: DecodedFrame[]): Response[] {
  return frames.flatMap((f) => (f.kind === "response" ? [f.response] : []));
}

export function serverErrors(frames: DecodedFrame[]) {
  return frames.flatMap((f) => (f.kind === "serverError" ? [f.error] : []));
}

/** Final original text, final translation text, and whether `finished` arrived. */
export function transcript(frames: DecodedFrame[]): { original: string; translation: string; finished: boolean } {
  let original = "";
  let translation = "";
  let finished = false;
  for (const r of responses(frames)) {
    for (const t of r.tokens ?? []) {
      // The utterance's end marker (and finalize's) are not words.
      if (!t.isFinal || t.text === "<end>" || t.text === "<fin>") continue;
      if (t.translationStatus === "translation") translation += t.text;
      else original += t.text;
    }
    finished = finished || r.finished === true;
  }
  return { original, translation, finished };
}

export function words(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[.,?!]/g, " ")
    .split(/\s+/)
    .filter(Boolean);
}
