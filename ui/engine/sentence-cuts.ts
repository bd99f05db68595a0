// Where the first complete sentence of an open utterance ends, in the original and in the
// translation: three finders, tried in order by the transcript model. Pure functions of the
// open text's graphemes, runs and translation anchors.
import { expectationOf, splitRuns, type Anchor, type Run } from "./runs";
import { contentLength, isWhiteSpaceGrapheme, nextSentenceEnd, sentenceCount } from "./text";

export interface Cut {
  readonly original: number;
  readonly translation: number;
  /** Cuts that pair by alignment need a translation part. */
  readonly needsTranslation: boolean;
}

/** The open utterance as the finders read it. */
export interface OpenUtterance {
  readonly original: readonly string[];
  readonly translation: readonly string[];
  readonly originalRuns: readonly Run[];
  readonly anchors: readonly Anchor[];
  /** The translation has reached the end of the original's content. */
  readonly translationCaughtUp: boolean;
}

/** The first cut any finder gives, or null. */
export function firstSentenceCut(open: OpenUtterance): Cut | null {
  return alignedCut(open) ?? countAlignedCut(open) ?? untranslatedCut(open);
}

/** A sentence end of the original with a translation anchor between its content end and it. */
export function alignedCut({ original: og, anchors }: OpenUtterance): Cut | null {
  if (anchors.length === 0) return null;
  for (let from = 0; ;) {
    const e = nextSentenceEnd(og, from);
    if (e === null || e >= og.length) return null;
    let r = e;
    while (r > from && isWhiteSpaceGrapheme(og[r - 1] ?? "")) r--;
    const anchor = anchors.find((a) => r <= a.originalCount && a.originalCount <= e);
    if (anchor) return { original: e, translation: anchor.translationCount, needsTranslation: true };
    from = e;
  }
}

/** Translation that came only after all of the original, sentence for sentence. */
export function countAlignedCut(open: OpenUtterance): Cut | null {
  const { original: og, translation: tg } = open;
  if (!open.translationCaughtUp) return null;
  const content = contentLength(og);
  if (!open.anchors.every((a) => a.originalCount >= content)) return null;
  const eo = nextSentenceEnd(og, 0);
  const et = nextSentenceEnd(tg, 0);
  if (eo === null || et === null || sentenceCount(og) !== sentenceCount(tg)) return null;
  return { original: eo, translation: et, needsTranslation: true };
}

/** A first sentence that will not be translated. */
export function untranslatedCut(open: OpenUtterance): Cut | null {
  const og = open.original;
  if (open.translation.length > 0) return null;
  const e = nextSentenceEnd(og, 0);
  if (e === null || e >= og.length) return null;
  if (expectationOf(splitRuns(open.originalRuns, e)[0]) !== false) return null;
  return { original: e, translation: 0, needsTranslation: false };
}
