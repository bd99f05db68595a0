// Tests of the s2tw conversion against OpenCC's own published cases and opencc-js's converter.
import { describe, expect, it } from "vitest";
import OpenCC from "opencc-js";
import stPhrases from "opencc-js/dict/STPhrases";
import published from "./testing/opencc-s2tw-cases.json";
import { createS2tw } from "./s2tw";

const s2tw = createS2tw();

describe("s2tw", () => {
  it.each(published.cases.map((c) => [c.id, c.input, c.s2tw]))("OpenCC case %s", (_, input, expected) => {
    expect(s2tw(input)).toBe(expected);
  });

  it("agrees with opencc-js's own s2tw converter on texts made of every dictionary phrase", () => {
    const reference = OpenCC.Converter({ from: "cn", to: "tw" });
    const phrases = stPhrases.split("|").map((entry) => entry.slice(0, entry.indexOf(" ")));
    const differing: string[] = [];
    for (let i = 0; i < phrases.length; i++) {
      // Neighbours from far apart in the list, so phrases meet that the list never puts together.
      const text = `${phrases[i]}${phrases[(i * 7919) % phrases.length]}的${phrases[(i * 104729) % phrases.length]}`;
      if (s2tw(text) !== reference(text)) differing.push(text);
    }
    expect(differing).toEqual([]);
  });
});
