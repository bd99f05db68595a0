/// <reference types="vite/client" />
// Message catalogues (ui/locales/<locale>.json): English in the main bundle, every other one a
// chunk of its own loaded on demand, so only the catalogues asked for are fetched.
import type { InterfaceLocale } from "./locales";

/** A flat map from message key (plural variants included) to text. */
export type Catalogue = Readonly<Record<string, string>>;

/** Loads one locale's catalogue; null when the locale has none; rejects when loading fails. */
export type CatalogueLoader = (locale: InterfaceLocale) => Promise<Catalogue | null>;

// English is not among them: it comes eagerly (below).
const bundled = import.meta.glob<unknown>(["../locales/*.json", "!../locales/en.json"], { import: "default" });

/** The edition the UI was built for (vite.config.ts); it picks the texts that name the platform. */
declare const __ARDENO_EDITION__: "linux" | "windows";

// Texts that name the platform live in the edition's own folder, chosen when the UI is built, so
// one edition never ships the other's wording.
const editionTexts =
  __ARDENO_EDITION__ === "windows"
    ? import.meta.glob<unknown>(["../locales/windows/*.json", "!../locales/windows/en.json"], { import: "default" })
    : import.meta.glob<unknown>(["../locales/linux/*.json", "!../locales/linux/en.json"], { import: "default" });

/** A catalogue from parsed JSON: an object of strings; other values are not texts and are left out. */
export function toCatalogue(locale: string, value: unknown): Catalogue {
  if (typeof value !== "object" || value === null || Array.isArray(value)) {
    throw new Error(`the message catalogue of ${locale} is not an object`);
  }
  const texts: Record<string, string> = {};
  for (const [key, text] of Object.entries(value)) {
    if (typeof text === "string") texts[key] = text;
  }
  return texts;
}

// English backs every locale and is the most common interface: it comes in the main bundle, so
// that the first render never waits for its request.
const englishEager =
  __ARDENO_EDITION__ === "windows"
    ? import.meta.glob<unknown>(["../locales/en.json", "../locales/windows/en.json"], { import: "default", eager: true })
    : import.meta.glob<unknown>(["../locales/en.json", "../locales/linux/en.json"], { import: "default", eager: true });
const english: Catalogue = {
  ...toCatalogue("en", englishEager["../locales/en.json"]),
  ...toCatalogue("en", englishEager[`../locales/${__ARDENO_EDITION__}/en.json`] ?? {}),
};

/** The catalogues compiled into the UI. */
export const loadBundledCatalogue: CatalogueLoader = async (locale) => {
  if (locale === "en") return english;
  const load = bundled[`../locales/${locale}.json`];
  if (!load) return null;
  const edition = editionTexts[`../locales/${__ARDENO_EDITION__}/${locale}.json`];
  const [shared, own] = await Promise.all([load(), edition ? edition() : Promise.resolve({})]);
  return { ...toCatalogue(locale, shared), ...toCatalogue(locale, own) };
};
