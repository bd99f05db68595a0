// Tests of the text primitives: graphemes, spaces, character classes, sentence ends.
import { describe, expect, it } from "vitest";
import {
  contentLength,
  firstGraphemes,
  graphemeCount,
  graphemes,
  hasNonSpaceText,
  isLongerThan,
  isSimpleText,
  isUnspacedScript,
  lastGraphemes,
  looksSemanticallyComplete,
  needsJoinSpace,
  nextSentenceEnd,
  positionAfterSentences,
  sentenceCount,
  trimSpace,
  wordBefore,
} from "./text";

const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
const icuGraphemes = (text: string) => Array.from(segmenter.segment(text), (s) => s.segment);

describe("graphemes", () => {
  it.each([
    ["plain ASCII", "Hello, world.", 13],
    ["Chinese with a combining mark on one character", "你\u0301好。", 3],
    ["family emoji", "👨‍👩‍👧 ok", 4],
    ["flags pair up", "🇩🇪🇫🇷", 2],
    ["Hangul jamo sequence", "\u1100\u1161\u11a8", 1],
    ["CR LF", "a\r\nb", 3],
    ["empty", "", 0],
  ])("%s", (_name, text, count) => {
    expect(graphemes(text)).toEqual(icuGraphemes(text));
    expect(graphemeCount(text)).toBe(count);
  });

  it("splits per code unit only where every unit is its own grapheme in this runtime", () => {
    // Every member of the fast-path set must neither attach to its neighbour nor take one on.
    const offenders: string[] = [];
    for (let c = 0x20; c <= 0xffff; c++) {
      const ch = String.fromCharCode(c);
      if (!isSimpleText(ch)) continue;
      if (icuGraphemes(`a${ch}a`).length !== 3 || icuGraphemes(ch + ch).length !== 2) {
        offenders.push(c.toString(16));
      }
    }
    expect(offenders).toEqual([]);
    // Segments every code unit: seconds of work, more on a loaded machine.
  }, 60_000);

  it("longer-than and first/last n never split a cluster", () => {
    const text = "e\u0301e\u0301e\u0301"; // 6 code units, 3 graphemes
    expect(isLongerThan(text, 3)).toBe(false);
    expect(isLongerThan(text, 2)).toBe(true);
    expect(firstGraphemes(text, 2)).toBe("e\u0301e\u0301");
    expect(lastGraphemes(text, 1)).toBe("e\u0301");
    expect(firstGraphemes("abc", 5)).toBe("abc");
    expect(lastGraphemes("abcdef", 2)).toBe("ef");
  });
});

describe("trimSpace and the space-and-tab test", () => {
  it.each([
    ["ideographic space and NEL at both ends", "\u3000\u0085 hi \u0085\u3000", "hi"],
    ["line and paragraph separators", "\u2028a b\u2029", "a b"],
    ["zero width space is not a separator", "\u200bhi\u200b", "\u200bhi\u200b"],
    ["tabs and newlines", "\t\n x \r\v\f", "x"],
    ["inner spaces kept", "  a  b  ", "a  b"],
  ])("%s", (_name, input, output) => {
    expect(trimSpace(input)).toBe(output);
  });

  it.each([
    [" \t ", false],
    ["\u3000", false],
    [" \n ", true],
    [" a ", true],
    ["", false],
  ])("hasNonSpaceText(%j) is %s", (text, expected) => {
    expect(hasNonSpaceText(text)).toBe(expected);
  });
});

describe("character classes", () => {
  it.each([
    ["你", true],
    ["カ", true],
    ["한", true],
    ["ก", true],
    ["a", false],
    ["你a", false],
    ["。", true], // U+3002 lies in the CJK block range
    ["，", false], // full-width comma U+FF0C lies outside every range
  ])("isUnspacedScript(%j) is %s", (g, expected) => {
    expect(isUnspacedScript(g)).toBe(expected);
  });

  it("wordBefore steps back over punctuation and keeps apostrophes", () => {
    const g = graphemes("Go, Dr.) x don't.");
    expect(wordBefore(g, 0, 6)).toBe("dr");
    expect(wordBefore(g, 0, 16)).toBe("don't");
    expect(wordBefore(g, 5, 6)).toBe("r");
    expect(wordBefore(graphemes("..."), 0, 2)).toBeNull();
  });
});

describe("sentence ends", () => {
  it.each([
    ["Dr. Smith arrived.", [18]],
    ["3.14 is pi. Yes.", [12, 16]],
    ["e.g. this. And that", [11]],
    ["i.e. not yet", []],
    ["Hi!) Next", [5]],
    ["你好。我很好！", [3, 7]],
    ["“引号。”下一句", [5]],
    ["Mr. and mrs. Etc. end", []],
    ["Is it? Yes; no.", [7, 12, 15]],
    ["hello. ", [7]],
  ])("%j", (text, ends) => {
    const g = graphemes(text);
    const found: number[] = [];
    for (let at = nextSentenceEnd(g, 0); at !== null && found.length < 10;) {
      found.push(at);
      at = at >= g.length ? null : nextSentenceEnd(g, at);
    }
    expect(found).toEqual(ends);
    expect(sentenceCount(g)).toBe(ends.length);
    for (let k = 1; k <= ends.length; k++) expect(positionAfterSentences(g, k)).toBe(ends[k - 1]);
    expect(positionAfterSentences(g, ends.length + 1)).toBeNull();
    expect(positionAfterSentences(g, 0)).toBeNull();
  });

  it("a terminator at the scan start has no word before it to make it a false end", () => {
    const g = graphemes("a.b. c");
    expect(nextSentenceEnd(g, 1)).toBe(2); // "." at 1 has no grapheme before it within the scan
  });

  it("content length ignores trailing white space only", () => {
    expect(contentLength(graphemes(" a b \u3000 "))).toBe(4);
    expect(contentLength([])).toBe(0);
  });
});

describe("looksSemanticallyComplete", () => {
  it.each([
    ["Hello world.", true],
    ["你好。", true],
    ["Done!)", true],
    ["mail @ab.", true],
    ["  Really? ", true],
    ["Hello Dr.", false],
    ["3.14", false],
    ["Hello", false],
    ["@ab.", false],
    ["...", false],
    [")", false],
    ["", false],
  ])("%j → %s", (text, expected) => {
    expect(looksSemanticallyComplete(text)).toBe(expected);
  });
});

describe("needsJoinSpace", () => {
  it.each([
    ["word", "next", true],
    ["word", " next", false],
    ["word ", "next", false],
    ["。", "下", false],
    ["你", "ok", false],
    ["ok", "你", false],
    ["mail @ab.", "next", true],
    ["@ab.", "next", false],
    [",", "next", true],
    ["word", ",", false],
    ["", "next", false],
    ["word", "", false],
    ["e\u0301", "x", true],
    ["9", "1", true],
  ])("%j + %j → %s", (previous, next, expected) => {
    expect(needsJoinSpace(previous, next)).toBe(expected);
  });

  it("looks at whole clusters at both ends", () => {
    // A first cluster longer than the quick look-ahead must still be read whole.
    const longCluster = "a" + "\u0301".repeat(20);
    expect(needsJoinSpace("x.", longCluster)).toBe(true);
    expect(needsJoinSpace("\u0600" + "1", "x")).toBe(true); // prepended mark binds to the digit
  });
});
