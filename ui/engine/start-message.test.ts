// Tests of the start message and the context size limit.
import { describe, expect, it } from "vitest";
import { fitContext, startMessage, type SessionRecipe } from "./start-message";
import { graphemeCount } from "./text";

const recipe = (target: string, hints: string[]): SessionRecipe => ({
  translation: { type: "one_way", targetLanguage: target },
  languageHints: hints,
  profile: "listening",
  pace: "balanced",
  diarization: true,
  context: null,
});

describe("startMessage", () => {
  it("matches the reference message for a Chinese target", () => {
    expect(startMessage(recipe("zh", ["zh"]), null)).toBe(
      '{"model":"stt-rt-v5","audio_format":"pcm_s16le","sample_rate":16000,"num_channels":1,"language_hints":["zh"],"enable_language_identification":true,"enable_speaker_diarization":true,"enable_endpoint_detection":false,"translation":{"type":"one_way","target_language":"zh"}}',
    );
  });

  it("puts the prior transcript as context before the translation", () => {
    const json = startMessage(recipe("en", ["en", "de"]), "Wie geht's? Gut.");
    expect(Object.keys(JSON.parse(json))).toEqual([
      "model",
      "audio_format",
      "sample_rate",
      "num_channels",
      "language_hints",
      "enable_language_identification",
      "enable_speaker_diarization",
      "enable_endpoint_detection",
      "context",
      "translation",
    ]);
    expect(JSON.parse(json).context).toEqual({ text: "Wie geht's? Gut." });
    expect(JSON.parse(json).language_hints).toEqual(["en", "de"]);
  });

  it("omits empty hints and diarization when it is off", () => {
    const message = JSON.parse(startMessage({ ...recipe("fr", []), diarization: false }, null));
    expect(message).not.toHaveProperty("language_hints");
    expect(message).not.toHaveProperty("enable_speaker_diarization");
  });
});

describe("context size", () => {
  // {"text":""} adds 11 characters to the transcript.
  it.each([
    ["ASCII at the limit", "a".repeat(8989), 8989],
    ["ASCII one over the limit", "a".repeat(8990), 8989],
    ["slashes, measured escaped", "/".repeat(4500), 4489],
    ["CJK under the byte measure", "字".repeat(4000), 4000],
    ["CJK over the byte measure", "字".repeat(7000), 7000 - 1505],
    ["emoji clusters keeping 27", "👨‍👩‍👧".repeat(1121), 27],
  ])("%s", (_name, text, keptGraphemes) => {
    const fitted = fitContext(text);
    expect(fitted).not.toBeNull();
    expect(graphemeCount(fitted!.text)).toBe(keptGraphemes);
    expect(text.endsWith(fitted!.text)).toBe(true);
  });

  it("sends no context when fewer than 20 graphemes would be kept", () => {
    // 18 bytes per family emoji: size 9n + 5, so 1122 of them would keep only 19.
    expect(fitContext("👨‍👩‍👧".repeat(1122))).toBeNull();
    expect(startMessage(recipe("en", ["en"]), "👨‍👩‍👧".repeat(1122))).not.toContain("context");
  });
});
