// Apertium mode names ("eng-cat", "cat-por_BR", "eng-hbs_HR") read as translation directions
// between caption languages.
import { CAPTION_LANGUAGES } from "../../ui/i18n/languages";

// Apertium names languages by ISO 639-3 codes, older pairs by 639-1; Serbo-Croatian's variants
// are the three standard languages.
const TWO_LETTER: Record<string, string> = {
  eng: "en",
  spa: "es",
  cat: "ca",
  glg: "gl",
  fra: "fr",
  por: "pt",
  ita: "it",
  ron: "ro",
  eus: "eu",
  mkd: "mk",
  slv: "sl",
  bul: "bg",
  rus: "ru",
  ukr: "uk",
  bel: "be",
  dan: "da",
  nor: "no",
  nob: "no",
  swe: "sv",
  pol: "pl",
  ind: "id",
  zlm: "ms",
  afr: "af",
  nld: "nl",
  hin: "hi",
  urd: "ur",
  isl: "is",
};
const HBS_VARIANTS: Record<string, string> = { HR: "hr", BS: "bs", SR: "sr" };

export interface Mode {
  name: string;
  /** Source and output language: two-letter where one exists, else Apertium's code. */
  from: string;
  to: string;
  /** The caption language it writes, if any. */
  target: string | null;
  variant: string | null;
}

/** A translation mode's file or name; null for anything else (debugging modes, scripts). */
export function parseMode(file: string): Mode | null {
  const match = /^([a-z]{2,3})-([a-z]{2,3})(?:_([A-Za-z0-9_]+))?(?:\.mode)?$/u.exec(file);
  if (!match) return null;
  const [, from, to, variant] = match as unknown as [string, string, string, string | undefined];
  const language = (code: string) => TWO_LETTER[code] ?? code;
  const written = to === "hbs" ? (variant ? HBS_VARIANTS[variant.split("_")[0]!] : undefined) : language(to);
  const target = written && (CAPTION_LANGUAGES as readonly string[]).includes(written) ? written : null;
  return { name: file.replace(/\.mode$/u, ""), from: language(from), to: language(to), target, variant: variant ?? null };
}
