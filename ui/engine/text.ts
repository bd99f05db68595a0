// Text rules shared by the transcript model: grapheme counting and cutting, trimming, the
// character classes, sentence ends, the completeness test and the join rule. Pure functions;
// every position is an index into a list of grapheme clusters.

// Made on first use: its ICU data would otherwise load while the first screen is built.
let graphemeSegmenter: Intl.Segmenter | null = null;
const segmenter = () => (graphemeSegmenter ??= new Intl.Segmenter(undefined, { granularity: "grapheme" }));

// Code units that always form a grapheme of their own next to each other: printable ASCII plus
// common Latin, Greek, Cyrillic, punctuation, CJK, kana, Hangul syllable and full-width blocks,
// all with the break property Other (or LV/LVT) in every Unicode version. Text made only of these
// is split per code unit without running the segmenter; the tests check every member against
// the runtime's segmentation.
const SIMPLE_TEXT =
  /^[\u0020-\u007e\u00a0-\u024f\u0370-\u0377\u037a-\u037f\u0384-\u038a\u038c\u038e-\u03a1\u03a3-\u03ff\u0400-\u0482\u048a-\u04ff\u2010-\u2027\u2030-\u205e\u3000-\u3029\u3030-\u303f\u3041-\u3096\u30a0-\u30ff\u3400-\u4dbf\u4e00-\u9fff\uac00-\ud7a3\uff01-\uff9d\uffa0-\uffbe]*$/;

/** True when every code unit of the text is its own grapheme (no segmentation needed). */
export function isSimpleText(text: string): boolean {
  return SIMPLE_TEXT.test(text);
}

export function graphemes(text: string): string[] {
  if (isSimpleText(text)) return text.split("");
  const out: string[] = [];
  for (const part of segmenter().segment(text)) out.push(part.segment);
  return out;
}

export function graphemeCount(text: string): number {
  if (isSimpleText(text)) return text.length;
  let n = 0;
  for (const _ of segmenter().segment(text)) n++;
  return n;
}

/** More than n graphemes; the code-unit length is looked at first. */
export function isLongerThan(text: string, n: number): boolean {
  return text.length > n && graphemeCount(text) > n;
}

export function firstGraphemes(text: string, n: number): string {
  if (text.length <= n) return text;
  return graphemes(text).slice(0, Math.max(0, n)).join("");
}

export function lastGraphemes(text: string, n: number): string {
  if (text.length <= n) return text;
  if (n <= 0) return "";
  return graphemes(text).slice(-n).join("");
}

const EDGE_SPACE = /^[\p{Zs}\p{Zl}\p{Zp}\u0009-\u000d\u0085]+|[\p{Zs}\p{Zl}\p{Zp}\u0009-\u000d\u0085]+$/gu;

/** Removes separators (Zs, Zl, Zp), U+0009–U+000D and U+0085 at both ends. */
export function trimSpace(text: string): string {
  return text.replace(EDGE_SPACE, "");
}

const EDGE_SPACE_TAB = /^[\p{Zs}\u0009]+|[\p{Zs}\u0009]+$/gu;

/** True when something other than spaces and tabs is left after trimming them. */
export function hasNonSpaceText(text: string): boolean {
  return text.replace(EDGE_SPACE_TAB, "") !== "";
}

const WHITE_SPACE_START = /^\p{White_Space}/u;
const WORD_START = /^[\p{Alphabetic}\p{N}]/u;

export function isWhiteSpaceGrapheme(g: string): boolean {
  return WHITE_SPACE_START.test(g);
}

export function isWordGrapheme(g: string): boolean {
  return WORD_START.test(g);
}

const UNSPACED_SCRIPT = /^[\u2e80-\u9fff\u3040-\u30ff\uac00-\ud7af\u0e00-\u0e7f\u0e80-\u0eff\u1000-\u109f\u1780-\u17ff]+$/;

/** CJK, kana, Hangul syllables, Thai, Lao, Myanmar, Khmer: scripts written without spaces. */
export function isUnspacedScript(g: string): boolean {
  return UNSPACED_SCRIPT.test(g);
}

const TERMINATORS = new Set(["。", "！", "？", ".", "!", "?", "；", ";", "．", "｡", "؟", "۔", "।", "॥"]);
const CLOSERS = new Set(['"', "'", "”", "’", "」", "』", "》", "〉", "】", "〕", ")", "]", "}"]);
const ABBREVIATIONS = new Set(["mr", "mrs", "ms", "dr", "prof", "sr", "jr", "st", "vs", "etc"]);

export function isSentenceTerminator(g: string): boolean {
  return TERMINATORS.has(g);
}

export function isCloser(g: string): boolean {
  return CLOSERS.has(g);
}

export function isAbbreviation(word: string): boolean {
  return ABBREVIATIONS.has(word);
}

/** The lower-cased word (letters, digits, apostrophes) before `position`, not reaching below `start`. */
export function wordBefore(g: readonly string[], start: number, position: number): string | null {
  const isWordPart = (x: string) => x === "'" || isWordGrapheme(x);
  let end = position;
  while (end > start && !isWordPart(g[end - 1] ?? "")) end--;
  let begin = end;
  while (begin > start && isWordPart(g[begin - 1] ?? "")) begin--;
  if (begin === end) return null;
  return g.slice(begin, end).join("").toLowerCase();
}

function isFalseEnd(g: readonly string[], start: number, n: number): boolean {
  if (g[n] !== ".") return false;
  const before = n > start ? g[n - 1] : undefined;
  const after = g[n + 1];
  if (before !== undefined && after !== undefined && isWordGrapheme(before) && isWordGrapheme(after)) {
    return true; // 3.14, a.b
  }
  const word = wordBefore(g, start, n);
  if (word === null) return false;
  if (isAbbreviation(word)) return true;
  const lead = g
    .slice(Math.max(start, n - 4), n)
    .join("")
    .toLowerCase();
  return lead.endsWith("e.g") || lead.endsWith("i.e");
}

/** Position just after the next true sentence end at or after `start` (terminator, closers, spaces). */
export function nextSentenceEnd(g: readonly string[], start: number): number | null {
  for (let n = Math.max(0, start); n < g.length; n++) {
    const x = g[n] ?? "";
    if (!TERMINATORS.has(x) || isFalseEnd(g, start, n)) continue;
    let p = n + 1;
    while (p < g.length && CLOSERS.has(g[p] ?? "")) p++;
    while (p < g.length && isWhiteSpaceGrapheme(g[p] ?? "")) p++;
    return p;
  }
  return null;
}

export function sentenceCount(g: readonly string[]): number {
  let count = 0;
  let from = 0;
  for (;;) {
    const end = nextSentenceEnd(g, from);
    if (end === null) return count;
    count++;
    if (end >= g.length) return count;
    from = end;
  }
}

/** Position after the first k sentences, or null when there are fewer (or k ≤ 0). */
export function positionAfterSentences(g: readonly string[], k: number): number | null {
  if (k <= 0) return null;
  let at = 0;
  for (let i = 0; i < k; i++) {
    const end = nextSentenceEnd(g, at);
    if (end === null) return null;
    at = end;
  }
  return at;
}

/** Length without trailing white space. */
export function contentLength(g: readonly string[]): number {
  let n = g.length;
  while (n > 0 && isWhiteSpaceGrapheme(g[n - 1] ?? "")) n--;
  return n;
}

/** An address or handle such as "@ab." — no white space at all, but an "@". */
function looksLikeHandle(text: string): boolean {
  return text.includes("@") && !/\p{White_Space}/u.test(text);
}

/** Ends like a finished thought: a terminator (possibly followed by closers) that is not a false end. */
export function looksSemanticallyComplete(text: string): boolean {
  const trimmed = trimSpace(text);
  const g = graphemes(trimmed);
  let n = g.length;
  while (n > 0 && CLOSERS.has(g[n - 1] ?? "")) n--;
  if (n === 0) return false;
  const last = g[n - 1] ?? "";
  if (!TERMINATORS.has(last)) return false;
  if (last !== ".") return true;
  const word = wordBefore(g, 0, n - 1);
  if (word === null || isAbbreviation(word)) return false;
  return !looksLikeHandle(trimmed);
}

/** The last grapheme of the text, without segmenting all of it. */
export function lastGrapheme(text: string): string | undefined {
  if (text === "") return undefined;
  if (isSimpleText(text.slice(-2))) return text.slice(-1);
  return segmenter()
    .segment(text)
    .containing(text.length - 1)?.segment;
}

/** The first grapheme of the text, without segmenting all of it. */
export function firstGrapheme(text: string): string | undefined {
  if (text === "") return undefined;
  if (isSimpleText(text.slice(0, 2))) return text.slice(0, 1);
  return segmenter().segment(text).containing(0)?.segment;
}

/** Whether one space belongs between the text so far and the next piece appended to it. */
export function needsJoinSpace(previous: string, next: string): boolean {
  const a = lastGrapheme(previous);
  const b = firstGrapheme(next);
  if (a === undefined || b === undefined) return false;
  if (isWhiteSpaceGrapheme(a) || isWhiteSpaceGrapheme(b)) return false;
  if (!isWordGrapheme(b) || isUnspacedScript(b)) return false;
  if (isWordGrapheme(a)) return !isUnspacedScript(a);
  if (a === "." && looksLikeHandle(trimSpace(previous))) return false;
  return true;
}
