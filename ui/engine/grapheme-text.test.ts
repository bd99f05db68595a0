// Tests of grapheme-indexed text.
import { describe, expect, it } from "vitest";
import { GraphemeText, trimmedClusters } from "./grapheme-text";
import { graphemes } from "./text";

describe("GraphemeText", () => {
  it.each([
    ["a combining mark joins the cluster before it", ["你", "\u0301", "好"]],
    ["flags pair up across pieces", ["🇩", "🇪", "🇫", "🇷", "🇮"]],
    ["an emoji sequence joined by ZWJ", ["👨", "\u200d", "👩", "\u200d👧", " ok"]],
    ["Hangul jamo", ["\u1100", "\u1161", "\u11a8", "한"]],
    ["CR LF split over two pieces", ["a\r", "\nb"]],
    ["Devanagari conjunct", ["क", "्", "ष", " नमस्ते"]],
    ["plain words", [" Hello", " world", "."]],
  ])("%s: appending piece by piece equals segmenting the whole", (_name, pieces) => {
    const text = new GraphemeText();
    const added = pieces.map((piece) => text.append(piece));
    const whole = pieces.join("");
    expect(text.text).toBe(whole);
    expect([...text.clusters]).toEqual(graphemes(whole));
    expect(added.reduce((a, b) => a + b, 0)).toBe(graphemes(whole).length);
  });

  it("reports 0 graphemes added for a lone combining mark", () => {
    const text = new GraphemeText();
    text.append("e");
    expect(text.append("\u0301")).toBe(0);
    expect(text.count).toBe(1);
  });

  it("cuts at clusters and caps from the front", () => {
    const text = new GraphemeText();
    text.append("ab🇩🇪c");
    expect(text.head(3)).toBe("ab🇩🇪");
    text.dropFront(2);
    expect(text.text).toBe("🇩🇪c");
    const tail = new GraphemeText();
    for (let i = 0; i < 70; i++) tail.appendCapped(String(i % 10), 64, 32);
    expect(tail.count).toBe(37); // cut to 32 at the 65th, then five more
    expect(tail.text.endsWith("9")).toBe(true);
  });

  it.each([
    [
      ["\u3000", " ", "a", " ", "b", "\u0085"],
      ["a", " ", "b"],
    ],
    [
      [" \u0301", "x"],
      ["\u0301", "x"],
    ], // a space carrying a mark: trimmed, then segmented again
    [[" ", "\t"], []],
  ])("trimmedClusters(%j)", (clusters, expected) => {
    expect(trimmedClusters(clusters)).toEqual(expected);
  });
});
