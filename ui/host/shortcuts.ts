// The host's global shortcuts: apply the user's choice, hear what became of it, hear presses.
// Wire records as the host sends them; the shortcuts part decodes them.
import { hostCall } from "./host-error";
import type { NativeShell } from "./native";

export const SHORTCUT_STATUS_EVENT = "shortcuts://status";
export const SHORTCUT_ACTIVATED_EVENT = "shortcuts://activated";

export interface ShortcutRequestNative {
  enabled: boolean;
  /** `accelerator` in the form "Ctrl+Alt+Shift+S"; `description` for the desktop's own list (portal). */
  bindings: Array<{ id: string; accelerator: string; description: string }>;
}

export interface ShortcutsHost {
  /** Grabs (or lets go of) the keys; answers the status record right away (a portal may answer later again). */
  apply(request: ShortcutRequestNative): Promise<unknown>;
  /** Later status records (the desktop's answer, or its own change); returns the unsubscribe. */
  onStatus(handler: (status: unknown) => void): () => void;
  /** A shortcut was pressed, with its id; returns the unsubscribe. */
  onActivated(handler: (id: string) => void): () => void;
}

export function hostShortcuts(shell: Pick<NativeShell, "invoke" | "listen">): ShortcutsHost {
  return {
    apply: (request) => hostCall(() => shell.invoke("shortcuts_apply", { ...request })),
    onStatus: (handler) => shell.listen(SHORTCUT_STATUS_EVENT, handler),
    onActivated: (handler) =>
      shell.listen(SHORTCUT_ACTIVATED_EVENT, (payload) => {
        const id = (payload as { id?: unknown } | null)?.id;
        if (typeof id === "string") handler(id);
      }),
  };
}
