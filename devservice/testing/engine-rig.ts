// Real surroundings for running the program's caption engine in Node against the devservice:
// the engine's own socket opener over the `ws` client, the key client over real HTTP, a capture
// that plays PCM paced by the wall clock, and waiting for events instead of sleeping.
import { WebSocket } from "ws";
import { KeyServiceClient } from "../../ui/engine/keys.js";
import { socketOpener, type OpenSocket, type WebSocketFactory } from "../../ui/engine/socket.js";
import type { StartCapture } from "../../ui/engine/session.js";
import type { CaptureHandle } from "../../ui/host/capture.js";
import { parseResponseBody, type HttpRequest, type HttpResponse } from "../../ui/host/http.js";
import { BLOCK_MS, BLOCK_SAMPLES, rms } from "../../ui/engine/audio-blocks.js";
import { SERVICE_SPEECH_THRESHOLD } from "../vad.js";
import { silencePcm } from "./speech.js";

/** The engine's `openSocket`, exactly as the page builds it, with `ws` as the WebSocket class. */
export const wsOpenSocket: OpenSocket = socketOpener(WebSocket as unknown as WebSocketFactory);

/** The host's HTTP fetch over Node's fetch: every status resolves, transport failures reject. */
export async function nodeHttp(request: HttpRequest): Promise<HttpResponse> {
  const res = await fetch(request.url, {
    method: request.method,
    headers: request.headers,
    ...(request.body !== undefined ? { body: request.body } : {}),
    signal: AbortSignal.timeout(15_000),
  });
  return { status: res.status, json: parseResponseBody(res.status, await res.text()) };
}

export function keyClientFor(baseUrl: string): KeyServiceClient {
  return new KeyServiceClient({
    http: nodeHttp,
    baseUrl,
    version: "0.5.0",
    os: { family: "linux", version: null },
    locale: "en",
  });
}

export function speechEndpointOf(baseUrl: string): string {
  return `${baseUrl.replace(/^http/, "ws")}/transcribe-websocket`;
}

/** The samples cut to whole 20 ms blocks, so blocks keep their alignment when pieces are joined. */
export function wholeBlocks(pcm: Int16Array): Int16Array {
  return pcm.subarray(0, pcm.length - (pcm.length % BLOCK_SAMPLES));
}

/** The loudness of each whole 20 ms block of the samples, in order. */
function blockLoudness(pcm: Int16Array): number[] {
  const out: number[] = [];
  for (let at = 0; at + BLOCK_SAMPLES <= pcm.length; at += BLOCK_SAMPLES) out.push(rms(pcm.subarray(at, at + BLOCK_SAMPLES)));
  return out;
}

/** Milliseconds of 20 ms blocks at or above the devservice's speech threshold. */
export function speechMsOf(pcm: Int16Array, threshold = SERVICE_SPEECH_THRESHOLD): number {
  return blockLoudness(pcm).filter((r) => r >= threshold).length * BLOCK_MS;
}

/** Audio time at which `pcm` has had `speechMs` of speech blocks (null when it has less). */
export function audioMsAtSpeech(pcm: Int16Array, speechMs: number, threshold = SERVICE_SPEECH_THRESHOLD): number | null {
  let speech = 0;
  const loudness = blockLoudness(pcm);
  for (let block = 0; block < loudness.length; block++) {
    if ((loudness[block] ?? 0) >= threshold) speech += BLOCK_MS;
    if (speech >= speechMs) return (block + 1) * BLOCK_MS;
  }
  return null;
}

const ROOM_TONE_RMS = 0.001;

/**
 * A talker in front of a capture: delivers queued PCM in frames of `frameMs` every `frameMs / speed`
 * of wall time, and a faint room tone whenever nothing is queued, as a live capture does.
 */
export class PacedTalker {
  private readonly queue: { pcm: Int16Array; at: number; done: () => void }[] = [];
  private timer: ReturnType<typeof setTimeout> | null = null;
  private readonly frameSamples: number;
  private readonly tone: Int16Array;
  private sink: ((samples: Int16Array) => void) | null = null;
  /** Audio milliseconds delivered so far. */
  deliveredMs = 0;

  constructor(private readonly options: { frameMs?: number; speed?: number } = {}) {
    this.frameSamples = ((options.frameMs ?? 100) * 16000) / 1000;
    this.tone = silencePcm(options.frameMs ?? 100, ROOM_TONE_RMS);
  }

  /** Starts delivering to `sink`; the wall clock paces the frames, catching up after a late tick. */
  start(sink: (samples: Int16Array) => void): void {
    this.stop();
    this.sink = sink;
    const frameMs = this.options.frameMs ?? 100;
    const periodMs = frameMs / (this.options.speed ?? 1);
    const began = Date.now();
    let sent = 0;
    const tick = () => {
      const due = Math.floor((Date.now() - began) / periodMs) + 1;
      // A busy machine may delay a tick; catch up, but never by more than a second of audio at once.
      for (let n = 0; sent < due && n < 10; n++, sent++) this.deliverFrame();
      this.timer = setTimeout(tick, Math.max(1, began + sent * periodMs - Date.now()));
    };
    this.timer = setTimeout(tick, periodMs);
  }

  stop(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.sink = null;
    for (const item of this.queue.splice(0)) item.done();
  }

  /** Queues speech (or any PCM); resolves once its last sample was delivered. */
  say(pcm: Int16Array): Promise<void> {
    return new Promise((resolve) => this.queue.push({ pcm, at: 0, done: resolve }));
  }

  private deliverFrame(): void {
    const sink = this.sink;
    if (!sink) return;
    const frame = new Int16Array(this.frameSamples);
    let filled = 0;
    while (filled < frame.length && this.queue.length > 0) {
      const item = this.queue[0]!;
      const take = Math.min(frame.length - filled, item.pcm.length - item.at);
      frame.set(item.pcm.subarray(item.at, item.at + take), filled);
      filled += take;
      item.at += take;
      if (item.at >= item.pcm.length) {
        this.queue.shift();
        item.done();
      }
    }
    if (filled < frame.length) frame.set(this.tone.subarray(0, frame.length - filled), filled);
    this.deliveredMs += (frame.length * 1000) / 16000;
    sink(frame);
  }
}

/**
 * The host's capture for a session controller: every lane plays the talker given for it, after a
 * "started" event naming the backend, until stopped.
 */
export function talkerCapture(talkerOf: (lane: string) => PacedTalker): StartCapture {
  return async (lane, _options, onFrame, onEvent) => {
    const talker = talkerOf(lane);
    const handle: CaptureHandle = {
      stop: async () => talker.stop(),
    };
    queueMicrotask(() => {
      onEvent({
        kind: "started",
        source: lane,
        backend: lane === "microphone" ? "microphone" : "process_loopback",
        device: null,
        fallback_reason: null,
      });
      talker.start(onFrame);
    });
    return handle;
  };
}

/**
 * Resolves once `test` holds, checked now and after every event `subscribe` reports; rejects after
 * the time-out with `describe()` of what was seen.
 */
export function until(
  subscribe: (listener: () => void) => () => void,
  test: () => boolean,
  what: string,
  describe: () => string,
  timeoutMs = 20_000,
): Promise<void> {
  return new Promise((resolve, reject) => {
    if (test()) {
      resolve();
      return;
    }
    let unsubscribe = () => {};
    const timer = setTimeout(() => {
      unsubscribe();
      reject(new Error(`timed out after ${timeoutMs} ms waiting for ${what}; seen: ${describe()}`));
    }, timeoutMs);
    unsubscribe = subscribe(() => {
      if (!test()) return;
      clearTimeout(timer);
      unsubscribe();
      resolve();
    });
  });
}

/** A list of listeners an event source calls, for `until`. */
export class Signal {
  private readonly listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  fire(): void {
    for (const l of [...this.listeners]) l();
  }
}
