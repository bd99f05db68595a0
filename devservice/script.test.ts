// Tests of the scenario player: tokens released as the audio's speech runs.
import { describe, expect, it } from "vitest";
import { parseScenario } from "./scenario.js";
import { ScenarioDeck, ScenarioPlayer, type RecognitionOptions, type WireResponse, type WireToken } from "./script.js";
import { BLOCK_MS } from "../ui/engine/audio-blocks.js";

const scenario = parseScenario(
  {
    utterances: [
      { language: "en", text: "Hello world, this is the first sentence.", translations: { de: "Hallo Welt, das ist der erste Satz." } },
      { language: "en", text: "And here comes the second one.", translations: { de: "Und hier kommt der zweite." } },
    ],
  },
  "test",
);
const OPTIONS: RecognitionOptions = {
  translation: { type: "one_way", target: "de" },
  languageIdentification: true,
  diarization: true,
  endpointDetection: false,
};

/** Feeds a pattern of speech (true) and silence (false) runs, taking a response every 120 ms. */
function play(player: ScenarioPlayer, runs: [boolean, number][], start = 0): { responses: WireResponse[]; endMs: number } {
  const responses: WireResponse[] = [];
  let t = start;
  for (const [speech, ms] of runs) {
    for (let i = 0; i < ms / BLOCK_MS; i++) {
      t += BLOCK_MS;
      player.onBlock({ endMs: t, rms: speech ? 0.1 : 0, speech });
      if (t % 120 === 0) responses.push(player.takeResponse(t));
    }
  }
  return { responses, endMs: t };
}

const all = (responses: WireResponse[]) => responses.flatMap((r) => r.tokens);
const finals = (tokens: WireToken[], kind: "original" | "translation") =>
  tokens
    .filter((t) => t.is_final && (t.translation_status === "translation") === (kind === "translation"))
    .map((t) => t.text)
    .join("");

describe("ScenarioPlayer", () => {
  it("says nothing for silence and for clicks shorter than the onset", () => {
    const player = new ScenarioPlayer(new ScenarioDeck(scenario), OPTIONS);
    const { responses } = play(player, [
      [false, 1000],
      [true, 40],
      [false, 1000],
      [true, 20],
      [false, 1000],
    ]);
    expect(all(responses)).toEqual([]);
  });

  it("shows guesses during speech, makes each final once, then sends the translation", () => {
    const deck = new ScenarioDeck(scenario);
    const player = new ScenarioPlayer(deck, OPTIONS);
    const { responses } = play(player, [
      [false, 1000],
      [true, 2600],
      [false, 2000],
    ]);
    const tokens = all(responses);
    expect(finals(tokens, "original")).toBe("Hello world, this is the first sentence.");
    expect(finals(tokens, "translation")).toBe("Hallo Welt, das ist der erste Satz.");
    // Every final piece was first shown as a guess while the speech went on.
    const guessed = new Set(tokens.filter((t) => !t.is_final).map((t) => `${t.text}@${t.start_ms}`));
    const finalOriginals = tokens.filter((t) => t.is_final && t.translation_status === "original");
    expect(finalOriginals.filter((t) => guessed.has(`${t.text}@${t.start_ms}`)).length).toBeGreaterThan(finalOriginals.length / 2);
    for (const t of finalOriginals) {
      expect(t.start_ms).toBeGreaterThanOrEqual(1000);
      expect(t.end_ms).toBeLessThanOrEqual(3600);
    }
    // Times never go backwards.
    const ends = finalOriginals.map((t) => t.end_ms!);
    expect([...ends].sort((a, b) => a - b)).toEqual(ends);
    expect(deck.position).toBe(1);
  });

  it("fits a sentence spoken faster than planned into the speech that was heard", () => {
    const player = new ScenarioPlayer(new ScenarioDeck(scenario), OPTIONS);
    const { responses } = play(player, [
      [false, 500],
      [true, 600],
      [false, 1000],
    ]);
    const originals = all(responses).filter((t) => t.is_final && t.translation_status === "original");
    expect(originals.map((t) => t.text).join("")).toBe("Hello world, this is the first sentence.");
    expect(Math.max(...originals.map((t) => t.end_ms!))).toBeLessThanOrEqual(1100);
  });

  it("moves on to the next sentence when someone reads on without a pause", () => {
    const player = new ScenarioPlayer(new ScenarioDeck(scenario), OPTIONS);
    const first = scenario.utterances[0]!.durationMs;
    const { responses } = play(player, [
      [true, 2 * first + 2400],
      [false, 1000],
    ]);
    expect(finals(all(responses), "original")).toBe("Hello world, this is the first sentence. And here comes the second one.");
  });

  it("gives the same sentence again to a new stream when the first heard it only in part", () => {
    const deck = new ScenarioDeck(scenario);
    play(new ScenarioPlayer(deck, OPTIONS), [[true, 800]]);
    expect(deck.position).toBe(0);
    const again = new ScenarioPlayer(deck, OPTIONS);
    const { responses } = play(again, [
      [true, 2600],
      [false, 1000],
    ]);
    expect(finals(all(responses), "original")).toBe("Hello world, this is the first sentence.");
  });

  it("keeps final_audio_proc_ms behind guesses and at most total_audio_proc_ms", () => {
    const player = new ScenarioPlayer(new ScenarioDeck(scenario), OPTIONS);
    const { responses } = play(player, [
      [false, 300],
      [true, 2600],
      [false, 1500],
    ]);
    let previous = 0;
    for (const r of responses) {
      expect(r.final_audio_proc_ms).toBeLessThanOrEqual(r.total_audio_proc_ms);
      expect(r.final_audio_proc_ms).toBeGreaterThanOrEqual(previous);
      previous = r.final_audio_proc_ms;
      const firstGuess = r.tokens.find((t) => !t.is_final);
      if (firstGuess) expect(r.final_audio_proc_ms).toBeLessThanOrEqual(firstGuess.start_ms!);
    }
    expect(responses.at(-1)!.final_audio_proc_ms).toBe(responses.at(-1)!.total_audio_proc_ms);
  });

  it("translates each side of a two-way conversation into the other language", () => {
    const talk = parseScenario(
      {
        utterances: [
          { language: "en", speaker: "1", text: "Where is the station?", translations: { es: "¿Dónde está la estación?" } },
          { language: "es", speaker: "2", text: "Está a la derecha.", translations: { en: "It is on the right." } },
          { language: "fr", speaker: "3", text: "Merci beaucoup.", translations: { en: "Thank you very much." } },
        ],
      },
      "talk",
    );
    const player = new ScenarioPlayer(new ScenarioDeck(talk), { ...OPTIONS, translation: { type: "two_way", a: "en", b: "es" } });
    const tokens = all(
      play(player, [
        [true, 1500],
        [false, 1000],
        [true, 1300],
        [false, 1000],
        [true, 1000],
        [false, 1000],
      ]).responses,
    );
    expect(finals(tokens, "translation")).toBe("¿Dónde está la estación? It is on the right.");
    const translated = tokens.filter((t) => t.translation_status === "translation");
    expect(new Set(translated.map((t) => `${t.source_language}>${t.language}`))).toEqual(new Set(["en>es", "es>en"]));
    // A third language is only transcribed.
    expect(tokens.filter((t) => t.language === "fr").every((t) => t.translation_status === "none")).toBe(true);
  });

  it("marks the utterance end with <end> when endpoint detection is on", () => {
    const player = new ScenarioPlayer(new ScenarioDeck(scenario), { ...OPTIONS, endpointDetection: true });
    const tokens = all(
      play(player, [
        [true, 2600],
        [false, 1000],
      ]).responses,
    );
    const end = tokens.findIndex((t) => t.text === "<end>");
    expect(end).toBeGreaterThan(0);
    expect(
      tokens
        .slice(0, end)
        .filter((t) => t.is_final && t.translation_status === "original")
        .map((t) => t.text)
        .join(""),
    ).toBe("Hello world, this is the first sentence.");
  });
});
