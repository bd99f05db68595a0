// Global shortcuts as the user chose them (saved), the key combinations' text form, and what the
// host reports of them (which facility carries them, and whether each one could be had).
import type { SettingsObject } from "../host/settings-storage";

export type ShortcutAction = "listen" | "overlay" | "lock" | "readAloud";
export const SHORTCUT_ACTIONS: readonly ShortcutAction[] = ["listen", "overlay", "lock", "readAloud"];

/** Rarely taken by desktops. */
export const DEFAULT_SHORTCUT_KEYS: Readonly<Record<ShortcutAction, string>> = {
  listen: "Ctrl+Alt+Shift+S",
  overlay: "Ctrl+Alt+Shift+W",
  lock: "Ctrl+Alt+Shift+K",
  readAloud: "Ctrl+Alt+Shift+A",
};

export interface ShortcutChoice {
  /** Nothing is grabbed until the user turns shortcuts on. */
  readonly enabled: boolean;
  readonly keys: Readonly<Record<ShortcutAction, string>>;
}

export const DEFAULT_SHORTCUTS: ShortcutChoice = { enabled: false, keys: DEFAULT_SHORTCUT_KEYS };

/** The saved keys. */
export interface ShortcutSettings {
  shortcutsEnabled: boolean;
  shortcutKeys: Record<ShortcutAction, string>;
}

const MODIFIERS = ["Ctrl", "Alt", "Shift", "Super"] as const;
type Modifier = (typeof MODIFIERS)[number];
const KEY = /^(?:[A-Z0-9]|F(?:[1-9]|1[0-9]|2[0-4]))$/;

/**
 * A key combination in its one written form ("Ctrl+Alt+Shift+S": modifiers in that order, then a
 * letter, digit or function key), or null. Shift alone would take a letter from every text field,
 * so Ctrl, Alt or Super must be among the modifiers.
 */
export function normaliseAccelerator(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const parts = value.split("+").map((part) => part.trim());
  const key = parts.pop()?.toUpperCase() ?? "";
  if (!KEY.test(key)) return null;
  const found = new Set<Modifier>();
  for (const part of parts) {
    const modifier = MODIFIERS.find((m) => m.toLowerCase() === part.toLowerCase());
    if (!modifier || found.has(modifier)) return null;
    found.add(modifier);
  }
  if (!found.has("Ctrl") && !found.has("Alt") && !found.has("Super")) return null;
  return [...MODIFIERS.filter((m) => found.has(m)), key].join("+");
}

/** What a key press in the shortcut field gives, from the DOM event's fields. */
export interface KeyPress {
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly altKey: boolean;
  readonly shiftKey: boolean;
  readonly metaKey: boolean;
}

/**
 * The combination of a key press, or null for a press that is not one (a modifier alone, or a key
 * that cannot be a shortcut). The physical key is used, so the layout's shifted characters do not matter.
 */
export function acceleratorOf(press: KeyPress): string | null {
  const match = /^(?:Key([A-Z])|Digit([0-9])|(F[0-9]{1,2}))$/.exec(press.code);
  const key = match?.[1] ?? match?.[2] ?? match?.[3];
  if (key === undefined) return null;
  const modifiers = [press.ctrlKey && "Ctrl", press.altKey && "Alt", press.shiftKey && "Shift", press.metaKey && "Super"].filter(Boolean);
  return normaliseAccelerator([...modifiers, key].join("+"));
}

/** The choice from saved settings; each action's keys fall back to its default on their own. */
export function shortcutsFromSettings(settings: SettingsObject): ShortcutChoice {
  const saved = settings.shortcutKeys;
  const record = typeof saved === "object" && saved !== null ? (saved as Record<string, unknown>) : {};
  const keys = Object.fromEntries(
    SHORTCUT_ACTIONS.map((action) => [action, normaliseAccelerator(record[action]) ?? DEFAULT_SHORTCUT_KEYS[action]]),
  ) as Record<ShortcutAction, string>;
  return { enabled: settings.shortcutsEnabled === true, keys };
}

/** Which facility carries the shortcuts: key grabs (X11), the desktop portal, or none. */
export type ShortcutBackend = "keyGrabs" | "portal" | "none";

/**
 * One shortcut as the host has it: "active"; "taken" by another program; "invalid" keys; "pending"
 * while the desktop asks the user; "off" while shortcuts are off.
 */
export type ShortcutState = "active" | "taken" | "invalid" | "pending" | "off";

export interface ShortcutBinding {
  readonly state: ShortcutState;
  /** The desktop's own words for the keys (portal), when it said them. */
  readonly trigger: string | null;
}

export interface ShortcutStatus {
  readonly backend: ShortcutBackend;
  /** Why there is no facility: "wayland" (key grabs would work only inside X11 windows) or "noDisplay". */
  readonly reason: "wayland" | "noDisplay" | null;
  readonly bindings: Readonly<Partial<Record<ShortcutAction, ShortcutBinding>>>;
}
