// Names of languages: caption language labels for the pickers, interface locale names
// for the interface-language list, and the default translation target.
import { CAPTION_LANGUAGES, baseLanguage, type CaptionLanguage } from "./languages";
import { formattingLocale, type InterfaceLocale } from "./locales";

/**
 * The platform's name of a language tag in a display locale, with no fallback: undefined when the
 * platform has no name for it or fails.
 */
export type LanguageNames = (tag: string, displayLocale: string) => string | undefined;

const displayNamesCache = new Map<string, Intl.DisplayNames | null>();

function displayNames(displayLocale: string): Intl.DisplayNames | null {
  let names = displayNamesCache.get(displayLocale);
  if (names === undefined) {
    try {
      names = new Intl.DisplayNames([displayLocale], { type: "language", fallback: "none" });
    } catch {
      names = null;
    }
    displayNamesCache.set(displayLocale, names);
  }
  return names;
}

/** Language names from the platform's CLDR data (`Intl.DisplayNames`). */
export const platformLanguageNames: LanguageNames = (tag, displayLocale) => {
  try {
    const name = displayNames(displayLocale)?.of(tag);
    return name === "" ? undefined : name;
  } catch {
    return undefined;
  }
};

/** Sixteen caption languages whose native name is fixed, whatever the platform says. */
export const FIXED_NATIVE_NAMES: Readonly<Partial<Record<CaptionLanguage, string>>> = {
  "zh-Hans": "中文",
  en: "English",
  ja: "日本語",
  ko: "한국어",
  es: "Español",
  fr: "Français",
  de: "Deutsch",
  ru: "Русский",
  pt: "Português",
  it: "Italiano",
  ar: "العربية",
  hi: "हिन्दी",
  th: "ไทย",
  vi: "Tiếng Việt",
  id: "Indonesia",
  tr: "Türkçe",
};

/** The name of a caption language in its own language. */
export function nativeLanguageName(code: string, names: LanguageNames = platformLanguageNames): string {
  const fixed = FIXED_NATIVE_NAMES[code as CaptionLanguage];
  if (fixed) return fixed;
  const base = baseLanguage(code) ?? code;
  const name = names(base, base);
  if (!name || name.toLowerCase() === base.toLowerCase()) return base.toUpperCase();
  return name;
}

/**
 * The label of a caption language in the pickers: its native name and its name in the interface's
 * formatting locale, one of them alone when it contains the other (ignoring case).
 */
export function languageLabel(code: string, displayLocale: string, names: LanguageNames = platformLanguageNames): string {
  const native = nativeLanguageName(code, names);
  const local = names(code, displayLocale) || native;
  const nativeLower = native.toLowerCase();
  const localLower = local.toLowerCase();
  if (nativeLower.includes(localLower)) return native;
  if (localLower.includes(nativeLower)) return local;
  return `${native} ${local}`;
}

/** The name of an interface locale in its own language, or the locale code when there is none. */
export function interfaceLocaleName(locale: InterfaceLocale, names: LanguageNames = platformLanguageNames): string {
  const tag = formattingLocale(locale);
  return names(tag, tag) || locale;
}

/**
 * The default translation target from the system's preferred languages: the first tag's language
 * that matches a caption language ("zh" gives "zh-Hans"), else "en".
 */
export function defaultTarget(systemTags: readonly string[]): CaptionLanguage {
  for (const tag of systemTags) {
    let language: string;
    try {
      language = new Intl.Locale(tag.replaceAll("_", "-")).language;
    } catch {
      continue;
    }
    if (language === "zh") return "zh-Hans";
    const match = CAPTION_LANGUAGES.find((code) => baseLanguage(code) === language);
    if (match) return match;
  }
  return "en";
}
