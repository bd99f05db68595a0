// Scenario files of the devservice: what the fake speech service recognises and translates, in order.
import { readdirSync, readFileSync } from "node:fs";
import { basename, dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

/** One spoken utterance of a scenario file, as written in devservice/scenarios/*.json. */
export interface UtteranceSource {
  text: string;
  language: string;
  speaker?: string;
  /** The recognised pieces; joined they must give `text`. Derived from `text` when absent. */
  tokens?: string[];
  /** Provisional text shown for a piece while it is still a guess: piece → guess. */
  guesses?: Record<string, string>;
  /** Nominal speaking time; derived from the text length when absent. */
  durationMs?: number;
  /** Translations by target base language ("zh", "es", ...). */
  translations?: Record<string, string>;
}

export interface ScenarioSource {
  name?: string;
  description?: string;
  utterances: UtteranceSource[];
}

export interface Utterance {
  text: string;
  language: string;
  speaker: string;
  tokens: string[];
  guesses: Record<string, string>;
  durationMs: number;
  translations: Record<string, string>;
}

export interface Scenario {
  name: string;
  description: string;
  utterances: Utterance[];
}

const UNSPACED = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}]/u;
const PUNCTUATION = /^[\p{P}]+$/u;

export function isUnspaced(text: string): boolean {
  return UNSPACED.test(text);
}

/** Milliseconds of speech per character, by how the script reads aloud. */
function msPerCharacter(text: string): number {
  return isUnspaced(text) ? 220 : 62;
}

/**
 * Cuts text into service-like pieces: words with their leading space, punctuation on its own,
 * long words in two sub-word pieces; unspaced scripts by dictionary words.
 */
export function tokenize(text: string): string[] {
  if (isUnspaced(text)) {
    const segmenter = new Intl.Segmenter("zh", { granularity: "word" });
    const out: string[] = [];
    for (const { segment } of segmenter.segment(text)) {
      const last = out.length - 1;
      // Keep a space with the word after it, as spaced pieces carry theirs.
      if (/^\s+$/.test(segment) && last >= 0) out.push(segment);
      else if (last >= 0 && /^\s+$/.test(out[last] ?? "")) out[last] += segment;
      else out.push(segment);
    }
    return out;
  }
  const out: string[] = [];
  for (const match of text.matchAll(/\s*\S+/g)) {
    const word = match[0];
    const core = /^(\s*)(.*?)([\p{P}]*)$/u.exec(word);
    const lead = core?.[1] ?? "";
    const body = core?.[2] ?? word;
    const trail = core?.[3] ?? "";
    if (body === "") {
      out.push(word);
      continue;
    }
    if (body.length >= 7) {
      const cut = body.length - 3;
      out.push(lead + body.slice(0, cut), body.slice(cut));
    } else {
      out.push(lead + body);
    }
    if (trail !== "") out.push(trail);
  }
  return out;
}

function validateUtterance(u: unknown, where: string): Utterance {
  if (typeof u !== "object" || u === null) throw new Error(`${where}: expected an object`);
  const r = u as Record<string, unknown>;
  if (typeof r.text !== "string" || r.text.trim() === "") throw new Error(`${where}.text: expected a non-empty string`);
  if (typeof r.language !== "string" || r.language === "") throw new Error(`${where}.language: expected a string`);
  const text = r.text;
  let tokens: string[];
  if (r.tokens === undefined) tokens = tokenize(text);
  else {
    if (!Array.isArray(r.tokens) || !r.tokens.every((t) => typeof t === "string" && t !== "")) {
      throw new Error(`${where}.tokens: expected non-empty strings`);
    }
    tokens = r.tokens as string[];
    if (tokens.join("") !== text) throw new Error(`${where}.tokens: joined they must give the text`);
  }
  const translations: Record<string, string> = {};
  if (r.translations !== undefined) {
    if (typeof r.translations !== "object" || r.translations === null) throw new Error(`${where}.translations: expected an object`);
    for (const [lang, value] of Object.entries(r.translations)) {
      if (typeof value !== "string" || value.trim() === "") throw new Error(`${where}.translations.${lang}: expected a string`);
      translations[lang] = value;
    }
  }
  const guesses: Record<string, string> = {};
  if (r.guesses !== undefined) {
    if (typeof r.guesses !== "object" || r.guesses === null) throw new Error(`${where}.guesses: expected an object`);
    for (const [piece, guess] of Object.entries(r.guesses)) {
      if (typeof guess !== "string" || guess === "") throw new Error(`${where}.guesses: expected strings`);
      if (!tokens.includes(piece)) throw new Error(`${where}.guesses: "${piece}" is not one of the pieces`);
      guesses[piece] = guess;
    }
  }
  if (r.speaker !== undefined && typeof r.speaker !== "string") throw new Error(`${where}.speaker: expected a string`);
  if (r.durationMs !== undefined && (typeof r.durationMs !== "number" || !(r.durationMs > 0))) {
    throw new Error(`${where}.durationMs: expected a positive number`);
  }
  return {
    text,
    language: r.language,
    speaker: (r.speaker as string | undefined) ?? "1",
    tokens,
    guesses,
    durationMs: (r.durationMs as number | undefined) ?? Math.max(400, [...text].length * msPerCharacter(text)),
    translations,
  };
}

export function parseScenario(source: unknown, name: string): Scenario {
  if (typeof source !== "object" || source === null) throw new Error(`${name}: expected an object`);
  const r = source as Record<string, unknown>;
  if (!Array.isArray(r.utterances) || r.utterances.length === 0) throw new Error(`${name}.utterances: expected a non-empty list`);
  return {
    name: typeof r.name === "string" ? r.name : name,
    description: typeof r.description === "string" ? r.description : "",
    utterances: r.utterances.map((u, i) => validateUtterance(u, `${name}.utterances[${i}]`)),
  };
}

export const SCENARIO_DIR = join(dirname(fileURLToPath(import.meta.url)), "scenarios");

/** Every scenario file of the folder, by file name without ".json". */
export function loadScenarios(dir = SCENARIO_DIR): Map<string, Scenario> {
  const out = new Map<string, Scenario>();
  for (const file of readdirSync(dir).sort()) {
    if (!file.endsWith(".json")) continue;
    const name = basename(file, ".json");
    out.set(name, parseScenario(JSON.parse(readFileSync(join(dir, file), "utf8")), name));
  }
  return out;
}

export function isPunctuation(piece: string): boolean {
  return PUNCTUATION.test(piece.trim());
}
