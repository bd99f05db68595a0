// The main window's side of the subtitle window (opening, the coalescing publisher, the closer)
// and the subtitle page's listener. No view code and no globals: host, store and clock come in.
import { HostError, hostCall } from "../host/host-error";
import type { NativeShell, WindowBounds } from "../host/native";
import type { AppStore } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import {
  buildSnapshot,
  MAIN_LABEL,
  OVERLAY_LABEL,
  OVERLAY_READY_EVENT,
  OVERLAY_STATE_EVENT,
  PUBLISH_DELAY_MS,
  readSnapshot,
  type OverlaySnapshot,
} from "./snapshot";

/** What the bridge needs of the window shell. */
export type OverlayHost = Pick<NativeShell, "invoke" | "emitTo" | "listen"> & {
  window: Pick<NativeShell["window"], "exists" | "close" | "onDestroyed">;
};

export interface OpenOverlayDeps {
  host: OverlayHost;
  store: AppStore;
  timers: Timers;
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

/** At most one send per `PUBLISH_DELAY_MS`, built when it goes out. */
export function createPublisher(timers: Timers, send: () => void): { request(): void; cancel(): void } {
  let pending: TimerHandle | null = null;
  return {
    request() {
      pending ??= timers.after(PUBLISH_DELAY_MS, () => {
        pending = null;
        send();
      });
    },
    cancel() {
      pending?.cancel();
      pending = null;
    },
  };
}

export async function openOverlay(deps: OpenOverlayDeps): Promise<OverlayCloser> {
  const { host, store } = deps;
  // Host failures carry the host's own text into the log line.
  await hostCall(() => host.invoke("overlay_open", deps.bounds ? { bounds: deps.bounds } : {}));
  if (!(await hostCall(() => host.window.exists(OVERLAY_LABEL)))) throw new HostError(OVERLAY_DID_NOT_OPEN);

  const publisher = createPublisher(deps.timers, () => {
    host.emitTo(OVERLAY_LABEL, OVERLAY_STATE_EVENT, buildSnapshot(store.get(), deps.locale())).catch(() => {
      // The window may be going away; its next "overlay-ready" brings it up to date.
    });
  });
  const unsubscribe = store.subscribe(() => publisher.request());
  const stopReady = host.listen(OVERLAY_READY_EVENT, () => publisher.request());
  const detach = () => {
    unsubscribe();
    stopReady();
    publisher.cancel();
  };
  const stopDestroyed = host.window.onDestroyed(OVERLAY_LABEL, () => {
    detach();
    deps.onClosed();
  });
  publisher.request();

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
