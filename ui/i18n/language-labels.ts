// The pickers' labels of the caption languages, per interface locale. Naming them asks the
// platform for some 45 locales' data, a noticeable part of the first screen's render; the last
// run's labels are kept in local storage and used at start, then checked once the window is up.
import { languageLabel, platformLanguageNames, type LanguageNames } from "./language-names";
import { CAPTION_LANGUAGE_GROUPS } from "./languages";
import { formattingLocale, isInterfaceLocale } from "./locales";

export const LANGUAGE_LABELS_KEY = "ardeno.languageLabels.v1";

type LabelStorage = Pick<Storage, "getItem" | "setItem">;

export interface LanguageLabelSource {
  labels(locale: string): ReadonlyMap<string, string>;
  /** Names this locale's languages afresh; stores and uses the result when it differs. True then. */
  refresh(locale: string): boolean;
}

const ALL_CODES: readonly string[] = CAPTION_LANGUAGE_GROUPS.flatMap((group) => group.codes);

export function languageLabelSource(
  storage: () => LabelStorage | null | undefined,
  names: LanguageNames = platformLanguageNames,
  codes: readonly string[] = ALL_CODES,
): LanguageLabelSource {
  const known = new Map<string, ReadonlyMap<string, string>>();
  const named = (locale: string) => {
    const display = isInterfaceLocale(locale) ? formattingLocale(locale) : locale;
    return new Map(codes.map((code) => [code, languageLabel(code, display, names)]));
  };
  const stored = (locale: string): ReadonlyMap<string, string> | null => {
    try {
      const kept: unknown = JSON.parse(storage()?.getItem(LANGUAGE_LABELS_KEY) ?? "null");
      if (typeof kept !== "object" || kept === null) return null;
      const { locale: keptLocale, codes: keptCodes, labels } = kept as Record<string, unknown>;
      // Another locale, or a list from a version with other languages, is named afresh.
      if (keptLocale !== locale || keptCodes !== codes.join(" ") || !Array.isArray(labels) || labels.length !== codes.length) return null;
      const map = new Map<string, string>();
      for (const [i, label] of labels.entries()) {
        if (typeof label !== "string" || label === "") return null;
        map.set(codes[i]!, label);
      }
      return map;
    } catch {
      return null;
    }
  };
  const keep = (locale: string, labels: ReadonlyMap<string, string>) => {
    try {
      storage()?.setItem(LANGUAGE_LABELS_KEY, JSON.stringify({ locale, codes: codes.join(" "), labels: [...labels.values()] }));
    } catch {
      // Only a slower next start.
    }
  };
  return {
    labels(locale) {
      let labels = known.get(locale);
      if (!labels) {
        labels = stored(locale) ?? undefined;
        if (!labels) {
          labels = named(locale);
          keep(locale, labels);
        }
        known.set(locale, labels);
      }
      return labels;
    },
    refresh(locale) {
      const fresh = named(locale);
      const current = known.get(locale);
      if (current && [...fresh].every(([code, label]) => current.get(code) === label)) return false;
      known.set(locale, fresh);
      keep(locale, fresh);
      return true;
    },
  };
}

let source = languageLabelSource(() => null);

/** Where the labels are kept between runs (the host's page keeps them in its local storage). */
export function keepLanguageLabelsIn(storage: () => LabelStorage | null | undefined): void {
  source = languageLabelSource(storage);
}

export function languageLabels(locale: string): ReadonlyMap<string, string> {
  return source.labels(locale);
}

export function refreshLanguageLabels(locale: string): boolean {
  return source.refresh(locale);
}
