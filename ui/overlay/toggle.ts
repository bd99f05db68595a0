// The main window's subtitle-window switch: open and close with the bookkeeping in the store,
// the click-through lock, and the remembered place and size of the window.
import { errorText, hostCall } from "../host/host-error";
import type { NativeShell, WindowBounds } from "../host/native";
import type { SettingsPatch } from "../state/settings";
import type { AppStore } from "../state/state";
import type { TimerHandle, Timers } from "../state/timers";
import type { Log } from "../state/diagnostics-log";
import { openOverlay, type OverlayCloser } from "./bridge";
import { OVERLAY_LABEL } from "./snapshot";

/** A drag reports many positions; the last one is saved once the window has rested this long. */
export const SAVE_BOUNDS_DELAY_MS = 300;
export const OVERLAY_COVERED_EVENT = "overlay://covered";

export interface OverlayToggleEnv {
  store: AppStore;
  shell: Pick<NativeShell, "invoke" | "emitTo" | "listen" | "window">;
  timers: Timers;
  /** The interface locale, for the subtitle window's texts. */
  locale: string;
  persist(patch: SettingsPatch): void;
  /** Bounds saved by an earlier run, when valid. */
  savedBounds: WindowBounds | null;
  log: Log;
}

export interface OverlayToggle {
  /** Opens the subtitle window, or closes it when open. */
  toggle(): void;
  /** Lets clicks pass through the window to what lies below (or stops that). */
  setLocked(on: boolean): void;
}

export function createOverlayToggle(env: OverlayToggleEnv): OverlayToggle {
  const { store, shell, log } = env;
  let closer: OverlayCloser | null = null;
  let opening = false;
  let bounds = env.savedBounds;
  let saveTimer: TimerHandle | null = null;

  const saveBounds = () => {
    saveTimer?.cancel();
    saveTimer = null;
    if (bounds) env.persist({ overlayBounds: bounds });
  };
  shell.window.onMoved(OVERLAY_LABEL, (moved) => {
    bounds = moved;
    saveTimer?.cancel();
    saveTimer = env.timers.after(SAVE_BOUNDS_DELAY_MS, saveBounds);
  });

  // The host says when the window manager keeps a full-screen window over the subtitle window.
  shell.listen(OVERLAY_COVERED_EVENT, (payload) => {
    const covered = (payload as { covered?: unknown } | null)?.covered === true;
    if (store.get().overlayCovered !== covered) store.update({ overlayCovered: covered });
  });

  const applyLock = (on: boolean) => {
    hostCall(() => shell.window.setIgnoreCursorEvents(OVERLAY_LABEL, on)).catch((error: unknown) => {
      log(`overlay lock failed: ${errorText(error)}`);
    });
  };

  const open = async () => {
    opening = true;
    try {
      const opened = await openOverlay({
        host: shell,
        store,
        locale: () => env.locale,
        bounds,
        onClosed: () => {
          closer = null;
          saveBounds();
          store.update({ overlayOpen: false });
        },
      });
      closer = opened;
      store.update({ overlayOpen: true });
      // A new window takes clicks; a locked one must not.
      if (store.get().overlayLocked) applyLock(true);
    } catch (error) {
      log(`overlay failed: ${errorText(error)}`);
    } finally {
      opening = false;
    }
  };

  // A reloaded main page finds the window still open and takes it over again.
  shell.window
    .exists(OVERLAY_LABEL)
    .then((exists) => {
      if (exists && !closer && !opening) void open();
    })
    .catch(() => {});

  return {
    toggle() {
      if (closer) {
        const close = closer;
        closer = null;
        store.update({ overlayOpen: false });
        saveBounds();
        close().catch(() => {
          // Already closed as far as anyone can tell.
        });
        return;
      }
      // A second click while the first is still opening would only show the same window.
      if (opening) return;
      void open();
    },
    setLocked(on) {
      store.update({ overlayLocked: on });
      env.persist({ overlayLocked: on });
      if (closer) applyLock(on);
    },
  };
}
