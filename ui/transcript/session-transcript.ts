// The whole transcript of the current (or last) session: every row with its lane and the times
// of its speech from the session's start. It outlives the store's 400 rows and is kept until the
// next session starts. Bounded so that a forgotten session cannot fill memory: past the bound the
// oldest entries go, and the count of what went is kept so that a saved file can say so.
import type { CaptionRow, Lane } from "../state/state";

export interface TranscriptEntry {
  readonly lane: Lane;
  readonly original: string;
  readonly translation: string | null;
  /** The language of the translation. */
  readonly target: string;
  /** Milliseconds from the session's start. */
  readonly startMs: number;
  readonly endMs: number;
}

/** When the audio of a row was captured, on the timer clock; null when not known. */
export interface CaptureSpan {
  readonly startAt: number;
  readonly endAt: number;
}

export interface TranscriptBounds {
  /** Characters (original plus translation) kept at most. */
  readonly maxCharacters: number;
  readonly maxEntries: number;
}

// Ten hours of fast speech on two lanes with translations is about 3 million characters.
export const DEFAULT_BOUNDS: TranscriptBounds = { maxCharacters: 8_000_000, maxEntries: 200_000 };

export interface TranscriptSnapshot {
  /** Timer-clock time the session started. */
  readonly startedAt: number;
  readonly entries: readonly TranscriptEntry[];
  /** Entries dropped from the front because of the bound. */
  readonly dropped: number;
  /** Session time up to which entries were dropped (the end of the last dropped one). */
  readonly droppedUntilMs: number;
  /** The session translated a call both ways. */
  readonly conversation?: boolean;
}

export class SessionTranscript {
  private entries: TranscriptEntry[] = [];
  private head = 0;
  private characters = 0;
  private dropped = 0;
  private droppedUntilMs = 0;
  private startedAt = 0;
  private conversation = false;

  constructor(
    private readonly onSize: (entries: number) => void = () => {},
    private readonly bounds: TranscriptBounds = DEFAULT_BOUNDS,
  ) {}

  /** A session starts at `startedAt` (timer clock): the last one's transcript is forgotten. */
  begin(startedAt: number, conversation = false): void {
    this.conversation = conversation;
    this.entries = [];
    this.head = 0;
    this.characters = 0;
    this.dropped = 0;
    this.droppedUntilMs = 0;
    this.startedAt = startedAt;
    this.onSize(0);
  }

  /** A row was shown at `now`; without a capture span it is placed at that moment. */
  add(row: CaptionRow, span: CaptureSpan | null, now: number): void {
    const startMs = Math.max(0, Math.round((span?.startAt ?? now) - this.startedAt));
    const endMs = Math.max(startMs, Math.round((span?.endAt ?? now) - this.startedAt));
    this.entries.push({ lane: row.lane, original: row.original, translation: row.translation, target: row.target, startMs, endMs });
    this.characters += sizeOf(row);
    while (this.size > 1 && (this.characters > this.bounds.maxCharacters || this.size > this.bounds.maxEntries)) {
      this.dropOldest();
    }
    this.compact();
    this.onSize(this.size);
  }

  get size(): number {
    return this.entries.length - this.head;
  }

  snapshot(): TranscriptSnapshot {
    return {
      startedAt: this.startedAt,
      entries: this.entries.slice(this.head),
      dropped: this.dropped,
      droppedUntilMs: this.droppedUntilMs,
      conversation: this.conversation,
    };
  }

  private dropOldest(): void {
    const first = this.entries[this.head];
    if (!first) return;
    this.head += 1;
    this.characters -= sizeOf(first);
    this.dropped += 1;
    this.droppedUntilMs = Math.max(this.droppedUntilMs, first.endMs);
  }

  private compact(): void {
    if (this.head > 1024 && this.head * 2 > this.entries.length) {
      this.entries = this.entries.slice(this.head);
      this.head = 0;
    }
  }
}

function sizeOf(row: { original: string; translation: string | null }): number {
  return row.original.length + (row.translation?.length ?? 0);
}
