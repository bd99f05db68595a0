// The audio times of released pairs, kept beside the transcript model of one stream. Released
// originals add up, in order, to the final original text the service sent (spaces aside), so
// each pair takes its times from the tokens its characters came from.
import type { SpeechResponse, Token } from "./protocol";
import type { CompletedPair } from "./transcript";

/** Milliseconds of one stream's audio (counted from its first block). */
export interface StreamSpan {
  readonly startMs: number;
  readonly endMs: number;
}

interface Piece {
  /** Characters other than white space still to be claimed by a pair. */
  length: number;
  readonly startMs: number | null;
  readonly endMs: number | null;
}

const MARKERS = new Set(["<end>", "<fin>"]);
// The same set the transcript model trims and joins with; none of it carries a time.
const SPACE = /[\p{White_Space}\p{Zs}\p{Zl}\p{Zp}]/gu;

function weight(text: string): number {
  return [...text.replace(SPACE, "")].length;
}

function pieceOf(token: Token): Piece {
  return { length: weight(token.text), startMs: token.startMs ?? null, endMs: token.endMs ?? token.startMs ?? null };
}

const isOriginal = (token: Token): boolean => !MARKERS.has(token.text) && token.translationStatus !== "translation";

export class PairTimes {
  private finals: Piece[] = [];
  private head = 0;
  private provisional: Piece[] = [];

  /** Call with every response, before the transcript model processes it. */
  noteResponse(response: SpeechResponse): void {
    this.provisional = [];
    for (const token of response.tokens) {
      if (!isOriginal(token)) continue;
      const piece = pieceOf(token);
      if (piece.length === 0) continue;
      (token.isFinal ? this.finals : this.provisional).push(piece);
    }
  }

  /** The provisional text is being released as if final (a flush that includes it). */
  promoteProvisional(): void {
    this.finals.push(...this.provisional);
    this.provisional = [];
  }

  /** The span of the audio a released pair came from; null when its original has no timed text. */
  spanOf(pair: CompletedPair): StreamSpan | null {
    let remaining = weight(pair.original);
    let startMs: number | null = null;
    let endMs: number | null = null;
    while (remaining > 0 && this.head < this.finals.length) {
      const piece = this.finals[this.head];
      if (!piece) break;
      if (piece.startMs !== null) startMs = Math.min(startMs ?? piece.startMs, piece.startMs);
      if (piece.endMs !== null) endMs = Math.max(endMs ?? piece.endMs, piece.endMs);
      const taken = Math.min(piece.length, remaining);
      remaining -= taken;
      piece.length -= taken;
      if (piece.length === 0) this.head++;
    }
    if (this.head > 64 && this.head * 2 > this.finals.length) {
      this.finals = this.finals.slice(this.head);
      this.head = 0;
    }
    if (startMs === null && endMs === null) return null;
    const start = startMs ?? endMs ?? 0;
    return { startMs: start, endMs: Math.max(start, endMs ?? start) };
  }
}
