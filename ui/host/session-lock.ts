// The session lock: a named exclusive lock (Web Locks API) held while a listening
// session runs, so that two windows or copies never capture at once.

/** The part of the Web Locks API the lock needs. */
export interface LockManagerLike {
  request(name: string, options: { mode: "exclusive" }, callback: () => Promise<void>): Promise<unknown>;
}

export type ReleaseLock = () => void;

export const SESSION_LOCK_NAME = "ardeno-session";

/** The page's lock manager, or undefined where the webview offers none. */
export function pageLocks(): LockManagerLike | undefined {
  try {
    return (globalThis.navigator as { locks?: LockManagerLike } | undefined)?.locks ?? undefined;
  } catch {
    return undefined;
  }
}

/**
 * Requests the lock without waiting for it and answers its release at once. Releasing before the
 * grant releases on the grant; releasing twice does nothing more; without named locks nothing is
 * locked. Errors of the request are ignored.
 */
export function acquireSessionLock(name: string, locks: LockManagerLike | undefined = pageLocks()): ReleaseLock {
  let release: () => void = () => {};
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  if (locks) {
    try {
      locks.request(name, { mode: "exclusive" }, () => released).catch(() => {});
    } catch {
      // A lock manager that throws at once is treated as missing.
    }
  }
  let done = false;
  return () => {
    if (done) return;
    done = true;
    release();
  };
}
