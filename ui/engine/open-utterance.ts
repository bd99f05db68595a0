// The finalized text of the utterance a stream has open: original and translation as grapheme
// texts, one run of metadata per appended piece, and the anchors that record how far the
// translation had reached. Cutting its front off keeps all of them in step.
import { GraphemeText } from "./grapheme-text";
import { expectationOf, shiftAnchors, splitRuns, type Anchor, type Expectation, type Run } from "./runs";
import { firstSentenceCut, type Cut } from "./sentence-cuts";
import { contentLength, trimSpace } from "./text";

/** One released sentence or utterance; both trimmed, at least one non-empty. */
export interface CompletedPair {
  readonly original: string;
  readonly translation: string;
}

export class OpenUtterance {
  readonly original = new GraphemeText();
  readonly translation = new GraphemeText();
  originalRuns: Run[] = [];
  private translationRuns: Run[] = [];
  private anchors: Anchor[] = [];

  appendOriginal(piece: string, run: Omit<Run, "characterCount">): void {
    const added = this.original.append(piece);
    if (added > 0) this.originalRuns.push({ characterCount: added, ...run });
  }

  /** Appends to the translation, notes how far the original had come, pushes a run. */
  appendTranslation(piece: string, language: string | null): void {
    const added = this.translation.append(piece);
    const anchor = { originalCount: this.original.count, translationCount: this.translation.count };
    const lastIndex = this.anchors.length - 1;
    if (this.anchors[lastIndex]?.originalCount === anchor.originalCount) this.anchors[lastIndex] = anchor;
    else this.anchors.push(anchor);
    if (added > 0) {
      this.translationRuns.push({ characterCount: added, language, speaker: null, translationExpected: null, rawSpeaker: null });
    }
  }

  /** Runs of a speaker admitted late take its label. */
  promote(label: string): void {
    this.originalRuns = this.originalRuns.map((r) => (r.rawSpeaker === label ? { ...r, speaker: label } : r));
  }

  expectation(): Expectation {
    return expectationOf(this.originalRuns);
  }

  /** The translation has reached the end of the original's content (or none is expected for the rest). */
  translationCaughtUp(): boolean {
    const content = contentLength(this.original.clusters);
    if (content === 0) return true;
    const reached = this.anchors[this.anchors.length - 1]?.originalCount ?? 0;
    if (reached >= content) return true;
    const [, after] = splitRuns(this.originalRuns, reached);
    return after.every((r) => r.translationExpected === false);
  }

  firstSentenceCut(): Cut | null {
    return firstSentenceCut({
      original: this.original.clusters,
      translation: this.translation.clusters,
      originalRuns: this.originalRuns,
      anchors: this.anchors,
      translationCaughtUp: this.translationCaughtUp(),
    });
  }

  /** The first `o` original and `t` translation graphemes as a pair; null when both are blank. */
  headPair(o: number, t: number): CompletedPair | null {
    return pairOf(this.original.head(o), this.translation.head(t));
  }

  /** Drops the first `o` original and `t` translation graphemes with their runs and anchors. */
  dropFront(o: number, t: number): void {
    this.original.dropFront(o);
    this.translation.dropFront(t);
    this.originalRuns = splitRuns(this.originalRuns, o)[1];
    this.translationRuns = splitRuns(this.translationRuns, t)[1];
    this.anchors = shiftAnchors(this.anchors, o, t);
  }

  /** Empties the utterance; answers what it held as a pair. */
  close(): CompletedPair | null {
    const pair = pairOf(this.original.text, this.translation.text);
    this.original.clear();
    this.translation.clear();
    this.originalRuns = [];
    this.translationRuns = [];
    this.anchors = [];
    return pair;
  }
}

function pairOf(original: string, translation: string): CompletedPair | null {
  const pair = { original: trimSpace(original), translation: trimSpace(translation) };
  return pair.original === "" && pair.translation === "" ? null : pair;
}
