// The 60 caption languages, in picker order, and the helpers on their codes.

export const CAPTION_LANGUAGES = [
  // Group "lang.common"
  "zh-Hans",
  "en",
  "ja",
  "ko",
  "es",
  "fr",
  "de",
  "ru",
  "pt",
  "it",
  "ar",
  "hi",
  "th",
  "vi",
  "id",
  "tr",
  "nl",
  "pl",
  "sv",
  "da",
  "no",
  "fi",
  "el",
  "cs",
  "hu",
  "ro",
  "uk",
  "he",
  "ms",
  "tl",
  // Group "lang.more"
  "af",
  "sq",
  "az",
  "eu",
  "be",
  "bn",
  "bs",
  "bg",
  "ca",
  "hr",
  "et",
  "gl",
  "gu",
  "kn",
  "kk",
  "lv",
  "lt",
  "mk",
  "ml",
  "mr",
  "fa",
  "pa",
  "sr",
  "sk",
  "sl",
  "sw",
  "ta",
  "te",
  "ur",
  "cy",
] as const;

export type CaptionLanguage = (typeof CAPTION_LANGUAGES)[number];

export interface CaptionLanguageGroup {
  /** Message key of the group's heading. */
  readonly headingKey: "lang.common" | "lang.more";
  readonly codes: readonly CaptionLanguage[];
}

/** The two groups of the language pickers: the first 30 codes and the other 30. */
export const CAPTION_LANGUAGE_GROUPS: readonly CaptionLanguageGroup[] = [
  { headingKey: "lang.common", codes: CAPTION_LANGUAGES.slice(0, 30) },
  { headingKey: "lang.more", codes: CAPTION_LANGUAGES.slice(30) },
];

const CAPTION_LANGUAGE_SET: ReadonlySet<string> = new Set(CAPTION_LANGUAGES);

/** The value itself when it is a string equal to one of the codes (case-sensitive), else null. */
export function validLanguage(value: unknown): CaptionLanguage | null {
  return typeof value === "string" && CAPTION_LANGUAGE_SET.has(value) ? (value as CaptionLanguage) : null;
}

/**
 * The bare language of a tag, lower-cased: "zh" for any tag starting with "zh" and for "cmn" and
 * "yue"; otherwise the first non-empty part between "-" and "_". Null for an empty tag.
 */
export function baseLanguage(code: string): string | null {
  const tag = code.toLowerCase();
  if (tag === "") return null;
  if (tag.startsWith("zh") || tag === "cmn" || tag === "yue") return "zh";
  return tag.split(/[-_]/).find((part) => part !== "") ?? null;
}

/** The value when it is a string contained in `allowed`, else null. */
export function allowedOrNull<T extends string>(value: unknown, allowed: readonly T[]): T | null {
  return typeof value === "string" && (allowed as readonly string[]).includes(value) ? (value as T) : null;
}
