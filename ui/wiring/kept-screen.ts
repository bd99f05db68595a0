// The main window's first screen as the last start drew it. The host serves it inside the page's
// root, so the window can show it while the page's code still starts; the first render then takes
// those elements over. It stands only when all it was drawn from is the same: this build of the
// page, the host's facts of the start, and the saved settings. Otherwise it goes unseen.
import type { NativeShell } from "../host/native";

/** The root's attribute with the key of the screen the host put inside it. */
export const KEPT_FOR = "data-kept-for";

/** What of the host's facts the first screen is drawn from: all but addresses, which carry this start's ports. */
type ShellFacts = Pick<NativeShell, "label" | "os" | "languages" | "app" | "config" | "settingsPages" | "installedFaces">;

/** 53 bits of a string, as lower-case base 36: the key needs to tell screens apart, not to be secret. */
function hash(text: string): string {
  let h1 = 0xdeadbeef;
  let h2 = 0x41c6ce57;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    h1 = Math.imul(h1 ^ c, 2654435761);
    h2 = Math.imul(h2 ^ c, 1597334677);
  }
  h1 = Math.imul(h1 ^ (h1 >>> 16), 2246822507) ^ Math.imul(h2 ^ (h2 >>> 13), 3266489909);
  h2 = Math.imul(h2 ^ (h2 >>> 16), 2246822507) ^ Math.imul(h1 ^ (h1 >>> 13), 3266489909);
  return (4294967296 * (2097151 & h2) + (h1 >>> 0)).toString(36);
}

/** The key of the first screen drawn by `code` (this build's address) from these facts and settings. */
export function keptScreenKey(code: string, shell: ShellFacts, settingsText: string | null): string {
  const { label, os, languages, app, config, settingsPages, installedFaces } = shell;
  const facts = JSON.stringify({ label, os, languages, app, config, settingsPages, installedFaces }, (name, value: unknown) =>
    name.endsWith("_url") ? undefined : value,
  );
  return hash(JSON.stringify([code, facts, settingsText]));
}

/**
 * Takes the screen the host put in `root` when it was drawn for `key` (null: for nothing, as after
 * a crash): its markup then, else nothing, and the root is emptied.
 */
export function adoptKeptScreen(root: HTMLElement, key: string | null): string | null {
  const keptFor = root.getAttribute(KEPT_FOR);
  root.removeAttribute(KEPT_FOR);
  if (key !== null && keptFor === key && root.firstChild) return root.innerHTML;
  root.replaceChildren();
  return null;
}

/** The screen as drawn: the document element's attributes (language, faces) and the root's markup. */
export function drawnScreen(document: Document, root: HTMLElement): { attributes: Record<string, string>; markup: string } {
  const attributes: Record<string, string> = {};
  for (const { name, value } of document.documentElement.attributes) attributes[name] = value;
  return { attributes, markup: root.innerHTML };
}
