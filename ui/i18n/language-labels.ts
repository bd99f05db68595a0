// The pickers' labels of the caption languages, per interface locale. Naming them asks the
// platform for some 45 locales' data, a noticeable part of the first screen's render; the last
// run's labels are kept in local storage and used at start, then checked once the window is up.
// A start with none kept names only the languages its first screen shows.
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
  const label = (locale: string) => {
    const display = isInterfaceLocale(locale) ? formattingLocale(locale) : locale;
    return (code: string) => languageLabel(code, display, names);
  };
  const named = (locale: string) => {
    const name = label(locale);
    return new Map(codes.map((code) => [code, name(code)]));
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
        labels = stored(locale) ?? new LazyLabels(codes, label(locale));
        known.set(locale, labels);
      }
      return labels;
    },
    refresh(locale) {
      const fresh = named(locale);
      const current = known.get(locale);
      // Labels named on demand were named just so, but never kept.
      const unkept = current instanceof LazyLabels;
      const same = unkept || (current !== undefined && [...fresh].every(([code, text]) => current.get(code) === text));
      known.set(locale, fresh);
      if (!same || unkept) keep(locale, fresh);
      return !same;
    },
  };
}

/** Labels named when first asked for, in the order of `codes` when listed. */
class LazyLabels implements ReadonlyMap<string, string> {
  private readonly named = new Map<string, string>();
  constructor(
    private readonly codes: readonly string[],
    private readonly name: (code: string) => string,
  ) {}
  get(code: string): string | undefined {
    let label = this.named.get(code);
    if (label === undefined && this.codes.includes(code)) this.named.set(code, (label = this.name(code)));
    return label;
  }
  has(code: string): boolean {
    return this.codes.includes(code);
  }
  get size(): number {
    return this.codes.length;
  }
  *entries(): MapIterator<[string, string]> {
    for (const code of this.codes) yield [code, this.get(code)!];
  }
  *keys(): MapIterator<string> {
    yield* this.codes;
  }
  *values(): MapIterator<string> {
    for (const code of this.codes) yield this.get(code)!;
  }
  [Symbol.iterator](): MapIterator<[string, string]> {
    return this.entries();
  }
  forEach(callback: (label: string, code: string, map: ReadonlyMap<string, string>) => void): void {
    for (const [code, label] of this.entries()) callback(label, code, this);
  }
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
