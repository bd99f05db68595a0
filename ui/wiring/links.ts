// Opening links and receiving deep links.
import { errorText } from "../host/host-error";
import type { Log } from "../state/diagnostics-log";

/** Opens a URL through the host's allow-listed opener; a failure is logged, never raised. */
export function createLinkOpener(openUrl: (url: string) => Promise<void>, log: Log): (url: string) => void {
  const failed = (error: unknown) => log(`open url failed: ${errorText(error)}`);
  return (url) => {
    try {
      openUrl(url).catch(failed);
    } catch (error) {
      failed(error);
    }
  };
}

/**
 * True for the program's own link "ardeno://open" (or "ardeno:open"): its host, or without one
 * its path without leading slashes, is "open".
 */
export function isOpenLink(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol !== "ardeno:") return false;
  const name = parsed.host !== "" ? parsed.host : parsed.pathname.replace(/^\/+/, "");
  return name === "open";
}

/**
 * The deep-link handler. The one link the program answers, "open", asks only that the window come
 * forward, which the host has already done; every other link is ignored. Links are not logged:
 * they come from outside and may carry anything.
 */
export function handleDeepLink(url: string): "open" | "ignored" {
  return isOpenLink(url) ? "open" : "ignored";
}
