// Where the settings object is kept: "ardeno.settings.v1" in the webview's local storage, read
// and written whole, never failing.

export const SETTINGS_KEY = "ardeno.settings.v1";

/** The stored object as loaded: known keys of any type, and unknown keys carried along. */
export type SettingsObject = Record<string, unknown>;

/** Settings storage, as the host bridge offers it. */
export interface SettingsStorage {
  /** The stored object; never fails (anything wrong gives the empty object). */
  load(): SettingsObject;
  /** Stores the object whole; never fails (errors are ignored). */
  save(settings: SettingsObject): void;
}

/** The stored text to an object: missing text, non-JSON and non-object JSON give {}. */
export function parseSettings(text: string | null | undefined): SettingsObject {
  if (typeof text !== "string") return {};
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as SettingsObject) : {};
  } catch {
    return {};
  }
}

/**
 * Settings storage over a web `Storage` (the webview's local storage). The storage is asked for
 * lazily, so a page where reaching it throws still loads (with {}) and saves (silently nothing).
 */
export function webSettingsStorage(storage: () => Pick<Storage, "getItem" | "setItem"> | null | undefined): SettingsStorage {
  return {
    load() {
      try {
        return parseSettings(storage()?.getItem(SETTINGS_KEY));
      } catch {
        return {};
      }
    },
    save(settings) {
      try {
        storage()?.setItem(SETTINGS_KEY, JSON.stringify(settings));
      } catch {
        // Quota, privacy mode or a value that cannot be serialised: ignored.
      }
    },
  };
}

/** The page's local storage, or null where reaching it fails. */
export function pageLocalStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
