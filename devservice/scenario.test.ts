// Tests of the scenario files and their parser.
import { describe, expect, it } from "vitest";
import { loadScenarios, parseScenario, tokenize } from "./scenario.js";

describe("scenario files", () => {
  const scenarios = loadScenarios();

  it("hold the demo, the Chinese speaker and the conversation", () => {
    expect([...scenarios.keys()].sort()).toEqual(["conversation", "demo-en", "zh-to-en"]);
  });

  it.each([
    ["demo-en", ["zh", "es", "fr", "de", "ja"]],
    ["zh-to-en", ["en"]],
    ["conversation", ["fr", "zh"]],
  ])("%s translates every utterance into %j", (name, targets) => {
    for (const u of scenarios.get(name)!.utterances) {
      expect(Object.keys(u.translations)).toEqual(expect.arrayContaining(targets));
      expect(u.tokens.join("")).toBe(u.text);
    }
  });

  it("gives the conversation two speakers in two languages", () => {
    const u = scenarios.get("conversation")!.utterances;
    expect(new Set(u.map((x) => `${x.speaker}:${x.language}`))).toEqual(new Set(["1:en", "2:es"]));
  });
});

describe("tokenize", () => {
  it.each([
    ["Good morning, everyone.", ["Good", " morn", "ing", ",", " every", "one", "."]],
    ["It is fine.", ["It", " is", " fine", "."]],
  ])("cuts %j into service-like pieces", (text, pieces) => {
    expect(tokenize(text)).toEqual(pieces);
    expect(tokenize(text).join("")).toBe(text);
  });
  it("cuts Chinese into words without spaces, punctuation on its own", () => {
    const text = "大家好，今天天气很好。";
    const pieces = tokenize(text);
    expect(pieces.join("")).toBe(text);
    expect(pieces.length).toBeGreaterThanOrEqual(5);
    expect(pieces).toContain("，");
    expect(pieces.at(-1)).toBe("。");
    expect(pieces.every((p) => !/\s/.test(p) && [...p].length <= 3)).toBe(true);
  });
});

describe("parseScenario", () => {
  it.each([
    ["no utterances", { utterances: [] }],
    ["pieces that do not give the text", { utterances: [{ language: "en", text: "Hi there.", tokens: ["Hi", " there"] }] }],
    ["a guess for a piece that does not exist", { utterances: [{ language: "en", text: "Hi.", guesses: { " Ho": " Hu" } }] }],
    ["a translation that is not text", { utterances: [{ language: "en", text: "Hi.", translations: { de: 3 } }] }],
    ["no language", { utterances: [{ text: "Hi." }] }],
  ])("refuses %s", (_name, source) => {
    expect(() => parseScenario(source, "bad")).toThrow();
  });
});
