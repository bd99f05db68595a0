// The translator: catalogue lookup with English fallback, plural forms and
// parameter filling with the locale's number format.
import { loadBundledCatalogue, type Catalogue, type CatalogueLoader } from "./catalogues";
import { formattingLocale, type InterfaceLocale } from "./locales";
import type { MessageKey, MessageParams } from "./message-keys";

export interface Translator {
  readonly locale: InterfaceLocale;
  /** The key's text with the parameters filled in; the key itself when no catalogue has it. */
  t(key: MessageKey, params?: MessageParams): string;
  /** The plural form of the key for `count`, with `count` and the parameters filled in. */
  tn(key: MessageKey, count: number, params?: MessageParams): string;
  /** The number in the locale's format (a fresh formatter when options are given). */
  number(value: number, options?: Intl.NumberFormatOptions): string;
  /** The time (epoch milliseconds or a date) in the locale's format. */
  date(time: number | Date, options?: Intl.DateTimeFormatOptions): string;
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

/**
 * Fills {name} placeholders in one pass: numbers through `formatNumber`, other values as they
 * are; a name without a value stays visible. Without a parameter map the text is unchanged.
 */
export function fillParams(text: string, params: MessageParams | undefined, formatNumber: (value: number) => string): string {
  if (!params) return text;
  return text.replace(PLACEHOLDER, (placeholder, name: string) => {
    if (!Object.hasOwn(params, name)) return placeholder;
    const value = params[name];
    return typeof value === "number" ? formatNumber(value) : String(value);
  });
}

/** A translator over the locale's catalogue with the English one behind it. */
export function createTranslator(locale: InterfaceLocale, catalogue: Catalogue, english: Catalogue): Translator {
  const formatting = formattingLocale(locale);
  // Made on first use: a number format costs the first screen tens of milliseconds of ICU
  // loading, and most screens show no number.
  let numbers: Intl.NumberFormat | null = null;
  let plurals: Intl.PluralRules | null = null;
  const formatNumber = (value: number) => (numbers ??= new Intl.NumberFormat(formatting)).format(value);
  const lookup = (key: string): string | undefined =>
    Object.hasOwn(catalogue, key) ? catalogue[key] : Object.hasOwn(english, key) ? english[key] : undefined;

  return {
    locale,
    t: (key, params) => fillParams(lookup(key) ?? key, params, formatNumber),
    tn(key, count, params) {
      const text = lookup(`${key}.${(plurals ??= new Intl.PluralRules(formatting)).select(count)}`) ?? lookup(`${key}.other`) ?? key;
      return fillParams(text, { count, ...params }, formatNumber);
    },
    number: (value, options) => (options ? new Intl.NumberFormat(formatting, options).format(value) : formatNumber(value)),
    date: (time, options) => new Intl.DateTimeFormat(formatting, options).format(time),
  };
}

/**
 * Loads English and, for another locale, that locale's catalogue (none gives an empty one, so
 * every text shows in English). A failure to load a catalogue fails the call.
 */
export async function loadTranslator(locale: InterfaceLocale, load: CatalogueLoader = loadBundledCatalogue): Promise<Translator> {
  const [english, own] = await Promise.all([load("en"), locale === "en" ? Promise.resolve(null) : load(locale)]);
  const englishTexts = english ?? {};
  return createTranslator(locale, locale === "en" ? englishTexts : (own ?? {}), englishTexts);
}
