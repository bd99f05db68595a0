// Tests of OpenCC's matching, segmentation and conversion steps on small dictionaries.
import { describe, expect, it } from "vitest";
import { convert, converter, Dictionary, DictionaryGroup, segment } from "./max-match";

const group = (...dictionaries: string[]) => new DictionaryGroup(dictionaries.map((text) => new Dictionary(text)));

describe("conversion", () => {
  it.each([
    ["the longest source wins across the group", ["ab X", "abc Z"], "abcd", "Zd"],
    ["for one source the earlier dictionary wins", ["ab X", "ab Y|a A"], "ab a", "X A"],
    ["a later duplicate in one dictionary wins", ["ab X|ab Y"], "ab", "Y"],
    ["unmatched text is kept as it was", ["q Q"], "a q b", "a Q b"],
    ["characters outside the basic plane match whole", ["𠮷 A|𠮷野 B|家 C"], "𠮷野家𠮷𩸽", "BCA𩸽"],
    ["an ideographic description sequence is left whole", ["氵 W|青 Q"], "⿰氵青青", "⿰氵青Q"],
    ["a nested description sequence too", ["氵 W|青 Q|口 K"], "⿰氵⿱青口口", "⿰氵⿱青口K"],
    ["a description character cut short is an ordinary character", ["氵 W"], "青⿰氵", "青⿰W"],
  ])("%s", (_, dictionaries, text, expected) => {
    expect(convert(text, group(...dictionaries))).toBe(expected);
  });

  it("refuses a malformed entry", () => {
    expect(() => new Dictionary("ab X|cd")).toThrow('malformed dictionary entry "cd"');
  });
});

describe("segmentation", () => {
  it("cuts at the longest matches and keeps unmatched stretches whole", () => {
    expect(segment("xyabcabz", group("ab ab|abc abc"))).toEqual(["xy", "abc", "ab", "z"]);
  });

  it("confines every later stage to one segment", () => {
    // "bc" spans the cut after the phrase "ab"; inside the unmatched stretch "bc" it is found.
    const convertAll = converter({
      normalization: [],
      segmentation: group("ab ab"),
      conversion: [group("ab ab|c c"), group("bc X")],
    });
    expect(convertAll("abc")).toBe("abc");
    expect(convertAll("bc")).toBe("X");
  });

  it("normalizes the whole text before cutting it", () => {
    const convertAll = converter({
      normalization: [group("Ａ a")],
      segmentation: group("ab ab"),
      conversion: [group("ab P")],
    });
    expect(convertAll("Ａb")).toBe("P");
  });
});
