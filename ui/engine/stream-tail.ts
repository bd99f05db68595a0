// The end of everything final a stream has said, kept across utterance closes: the last final
// original and translation (for the sentence-cut test) and the transcript tail that becomes a
// successor's prior transcript. Counts are grapheme clusters.
import { GraphemeText, trimmedClusters } from "./grapheme-text";
import { looksSemanticallyComplete, nextSentenceEnd, trimSpace } from "./text";

export const PRIOR_TRANSCRIPT_SENTENCES = 3;
export const PRIOR_TRANSCRIPT_CHARACTERS = 600;
export const TRANSCRIPT_TAIL_CAPACITY = 1200;
const TRANSCRIPT_TAIL_LIMIT = 1400;
const FINAL_TAIL_LIMIT = 64;
const FINAL_TAIL_KEEP = 32;

export class StreamTail {
  private readonly finalOriginal = new GraphemeText();
  private readonly finalTranslation = new GraphemeText();
  /** All final original text of the stream as appended, join spaces included. */
  private readonly transcript = new GraphemeText();

  /** A final original token: its own text, and the piece as it joined the open utterance. */
  appendOriginal(tokenText: string, joinedPiece: string): void {
    this.finalOriginal.appendCapped(tokenText, FINAL_TAIL_LIMIT, FINAL_TAIL_KEEP);
    this.transcript.appendCapped(joinedPiece, TRANSCRIPT_TAIL_LIMIT, TRANSCRIPT_TAIL_CAPACITY);
  }

  appendTranslation(tokenText: string): void {
    this.finalTranslation.appendCapped(tokenText, FINAL_TAIL_LIMIT, FINAL_TAIL_KEEP);
  }

  /** The stream's last final words end a sentence, in the original and any translation. */
  endsComplete(): boolean {
    if (!looksSemanticallyComplete(this.finalOriginal.text)) return false;
    const translation = this.finalTranslation.text;
    return trimSpace(translation) === "" || looksSemanticallyComplete(translation);
  }

  /** The last three sentences of the stream (at most 600 graphemes), as context for a successor. */
  priorTranscript(): string | null {
    const g = trimmedClusters(this.transcript.clusters);
    if (g.length === 0) return null;
    const starts = [0];
    for (let at = nextSentenceEnd(g, 0); at !== null && at < g.length; at = nextSentenceEnd(g, at)) starts.push(at);
    const from = starts.length >= PRIOR_TRANSCRIPT_SENTENCES ? (starts[starts.length - PRIOR_TRANSCRIPT_SENTENCES] ?? 0) : 0;
    let kept = g.slice(from);
    if (kept.length > PRIOR_TRANSCRIPT_CHARACTERS) {
      kept = kept.slice(kept.length - PRIOR_TRANSCRIPT_CHARACTERS);
      const end = nextSentenceEnd(kept, 0);
      if (end !== null && end < kept.length) kept = kept.slice(end);
    }
    const result = trimSpace(kept.join(""));
    return result === "" ? null : result;
  }
}
