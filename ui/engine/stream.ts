// One connection to the speech service and its life: opening with the start message, decoding
// each frame once and routing it (to the engine while current, to a backlog before), its own end
// reason and generation, close handling and retirement. The lane engine owns every stream and
// decides which one is current.
import type { SpeechKey } from "./keys";
import { describeError } from "./result";
import type { Result } from "./result";
import type { OpenSocket, RawFrame, SocketFrame, SocketHandle } from "./socket";
import { closedEndReason, decodeFrame, END_OF_AUDIO_FRAME, KEEPALIVE_FRAME, NOT_CONNECTED, type DecodedFrame } from "./wire";

export type OpenedResult = Result<void>;

/** What a stream asks of the engine that owns it. */
export interface StreamOwner {
  isCurrent(stream: StreamRecord): boolean;
  /** The start message for a stream opened with this prior transcript. */
  startMessage(prior: string | null): string;
  /** A frame arrived on the current stream (a server error has already ended the stream). */
  receive(stream: StreamRecord, frame: DecodedFrame): void;
  /** The current stream closed; `hadOpened` tells a dropped stream from a failed handshake. */
  currentClosed(stream: StreamRecord, hadOpened: boolean): void;
  log(line: string): void;
}

export interface OpenStreamParams {
  readonly openSocket: OpenSocket;
  readonly url: string;
  readonly key: SpeechKey;
  readonly prior: string | null;
  readonly startedAt: number;
  /** A successor keeps the frames that arrive before it becomes current. */
  readonly withBacklog: boolean;
  readonly owner: StreamOwner;
}

export class StreamRecord {
  readonly credential: SpeechKey;
  readonly startedAt: number;
  open = false;
  retired = false;
  readonly opened: Promise<OpenedResult>;
  readonly ended: Promise<void>;
  /** End of audio went out on this stream; it is never sent twice. */
  endOfAudioSent = false;

  private socket: SocketHandle | null = null;
  private currentGeneration = 0;
  private reason: string | null = null;
  /** Frames that arrived before the stream became current; null once taken (or never kept). */
  private backlog: DecodedFrame[] | null;
  private everOpened = false;
  private openedSettled = false;
  private hasEnded = false;
  private settleOpened: (result: OpenedResult) => void = () => {};
  private settleEnded: () => void = () => {};

  constructor(private readonly params: OpenStreamParams) {
    this.credential = params.key;
    this.startedAt = params.startedAt;
    this.backlog = params.withBacklog ? [] : null;
    this.opened = new Promise((resolve) => (this.settleOpened = resolve));
    this.ended = new Promise((resolve) => (this.settleEnded = resolve));
  }

  /** Asks for the socket; the callbacks route by the stream's state at the time they run. */
  connect(): void {
    try {
      this.socket = this.params.openSocket(this.params.url, this.params.key.apiKey, {
        onOpen: () => this.handleOpen(),
        onMessage: (data) => this.handleMessage(data),
        onClose: (event) => this.handleClose(event.code, event.reason),
      });
    } catch (err) {
      // A socket that cannot even be created (a malformed address) is a connection that closed.
      this.params.owner.log(`stream could not be opened: ${describeError(err)}`);
      this.handleClose(1006, "");
    }
  }

  send(frame: SocketFrame): void {
    if (this.retired) return;
    this.socket?.send(frame);
  }

  sendKeepalive(): void {
    this.send(KEEPALIVE_FRAME);
  }

  sendEndOfAudio(): void {
    if (this.endOfAudioSent) return;
    this.endOfAudioSent = true;
    this.send(END_OF_AUDIO_FRAME);
  }

  markEnded(): void {
    if (this.hasEnded) return;
    this.hasEnded = true;
    this.settleEnded();
  }

  get isEnded(): boolean {
    return this.hasEnded;
  }

  /** Discards the stream: no more start message or frames; its socket is closed. */
  retire(): void {
    if (this.retired) return;
    this.retired = true;
    this.open = false;
    this.markEnded();
    // Nobody should wait forever on a handshake that was given up.
    this.failOpened();
    try {
      this.socket?.close();
    } catch {
      // Closing is best effort; the stream is gone either way.
    }
  }

  /** The engine's generation number of this stream; 0 until it becomes current. */
  get generation(): number {
    return this.currentGeneration;
  }

  /** Why the stream ended ("closed …" or "server …"), or null while it has not. */
  get endReason(): string | null {
    return this.reason;
  }

  /** The stream becomes the engine's current one under `generation`; answers its backlog. */
  becomeCurrent(generation: number): DecodedFrame[] {
    this.currentGeneration = generation;
    const frames = this.backlog ?? [];
    this.backlog = null;
    return frames;
  }

  private handleOpen(): void {
    if (this.retired) return;
    this.open = true;
    this.everOpened = true;
    this.socket?.send({ kind: "text", text: this.params.owner.startMessage(this.params.prior) });
    const lease = this.credential.leaseSeconds;
    this.params.owner.log(`stream open (lease ${lease == null ? "?" : lease} s)`);
    if (!this.openedSettled) {
      this.openedSettled = true;
      this.settleOpened({ ok: true, value: undefined });
    }
  }

  private handleMessage(data: RawFrame): void {
    if (this.retired) return;
    const owner = this.params.owner;
    const current = owner.isCurrent(this);
    if (!current && this.backlog === null) return;
    const frame = decodeFrame(data);
    if (frame.kind === "serverError") {
      // Before the stream is current the latest error counts; once current, the first.
      if (!current || this.reason === null) this.reason = frame.receiveEndReason;
      this.markEnded();
      if (current) owner.receive(this, frame);
      return;
    }
    if (!current) {
      this.backlog?.push(frame);
      return;
    }
    owner.receive(this, frame);
    if (frame.kind === "response" && frame.finished) this.markEnded();
  }

  private handleClose(code: number, reason: string): void {
    this.open = false;
    const endReason = closedEndReason(code, reason);
    this.reason ??= endReason;
    this.markEnded();
    this.failOpened();
    const owner = this.params.owner;
    if (!this.retired && owner.isCurrent(this)) {
      owner.log(`stream ${this.generation} ${endReason}`);
      owner.currentClosed(this, this.everOpened);
    }
  }

  private failOpened(): void {
    if (this.openedSettled) return;
    this.openedSettled = true;
    this.settleOpened({ ok: false, error: NOT_CONNECTED });
  }
}

export function openStream(params: OpenStreamParams): StreamRecord {
  const stream = new StreamRecord(params);
  stream.connect();
  return stream;
}
