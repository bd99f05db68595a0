// The main window's side of the subtitle window (opening, the coalescing publisher, the closer)
// and the subtitle page's listener. No view code and no globals: host, store and clock come in.
import { HostError, hostCall } from "../host/host-error";
import type { NativeShell, WindowBounds } from "../host/native";
import type { AppStore } from "../state/state";
import {
  buildSnapshot,
  MAIN_LABEL,
  OVERLAY_LABEL,
  OVERLAY_READY_EVENT,
  OVERLAY_STATE_EVENT,
  readSnapshot,
  sameSnapshot,
  type OverlaySnapshot,
} from "./snapshot";

/** What the bridge needs of the window shell. */
export type OverlayHost = Pick<NativeShell, "invoke" | "emitTo" | "listen"> & {
  window: Pick<NativeShell["window"], "exists" | "close" | "onDestroyed">;
};

export interface OpenOverlayDeps {
  host: OverlayHost;
  store: AppStore;
  /** The main window's interface locale, read at each send. */
  locale(): string;
  /** The window went away by itself (double click, or the system closed it). */
  onClosed(): void;
  /** Where the user left the window last time; the host puts it back onto a monitor there is. */
  bounds?: WindowBounds | null;
}

/** Detaches the bridge and closes the window. */
export type OverlayCloser = () => Promise<void>;

export const OVERLAY_DID_NOT_OPEN = "overlay window did not open";

export interface Publisher {
  /** The state changed; `force` sends even a snapshot equal to the last (a page that just loaded). */
  request(force?: boolean): void;
  cancel(): void;
}

/**
 * Publishes on change. Requests made during one piece of the page's work go out as one send when
 * that work is done (a microtask), built as the state is then; a snapshot the subtitle window
 * already has is not sent again. No timer, no animation frame and no wait for the host's reply:
 * a minimised main window (whose frames stop) publishes as promptly as a shown one, and a busy
 * one does not hold the next change back until its reply has come through.
 */
export function createPublisher(build: () => OverlaySnapshot, send: (snapshot: OverlaySnapshot) => Promise<unknown>): Publisher {
  let queued = false;
  let forced = false;
  let cancelled = false;
  let last: OverlaySnapshot | null = null;

  const flush = () => {
    queued = false;
    if (cancelled) return;
    const snapshot = build();
    const force = forced;
    forced = false;
    if (!force && last !== null && sameSnapshot(last, snapshot)) return;
    last = snapshot;
    send(snapshot).catch(() => {
      // The window may be going away; its next "overlay-ready" brings it up to date.
    });
  };

  return {
    request(force = false) {
      if (cancelled) return;
      forced ||= force;
      if (queued) return;
      queued = true;
      void Promise.resolve().then(flush);
    },
    cancel() {
      cancelled = true;
    },
  };
}

export async function openOverlay(deps: OpenOverlayDeps): Promise<OverlayCloser> {
  const { host, store } = deps;
  // Host failures carry the host's own text into the log line.
  await hostCall(() => host.invoke("overlay_open", deps.bounds ? { bounds: deps.bounds } : {}));
  if (!(await hostCall(() => host.window.exists(OVERLAY_LABEL)))) throw new HostError(OVERLAY_DID_NOT_OPEN);

  const publisher = createPublisher(
    () => buildSnapshot(store.get(), deps.locale()),
    (snapshot) => host.emitTo(OVERLAY_LABEL, OVERLAY_STATE_EVENT, snapshot),
  );
  const unsubscribe = store.subscribe(() => publisher.request());
  const stopReady = host.listen(OVERLAY_READY_EVENT, () => publisher.request(true));
  const detach = () => {
    unsubscribe();
    stopReady();
    publisher.cancel();
  };
  const stopDestroyed = host.window.onDestroyed(OVERLAY_LABEL, () => {
    detach();
    deps.onClosed();
  });
  publisher.request(true);

  return async () => {
    detach();
    stopDestroyed();
    await host.window.close(OVERLAY_LABEL);
  };
}

/** What the subtitle page needs of the window shell. */
export type OverlayPageHost = Pick<NativeShell, "emitTo" | "listen">;

/**
 * Delivers each snapshot sent to this window, then tells the main window that this page is ready
 * (a fresh or reloaded page gets its state that way). Returns the means to stop listening.
 */
export function onOverlayState(host: OverlayPageHost, handler: (snapshot: OverlaySnapshot) => void): () => void {
  const stop = host.listen(OVERLAY_STATE_EVENT, (payload) => {
    const snapshot = readSnapshot(payload);
    if (snapshot) handler(snapshot);
  });
  host.emitTo(MAIN_LABEL, OVERLAY_READY_EVENT, null).catch(() => {
    // Without a main window there is nothing to show; the page stays empty.
  });
  return stop;
}
