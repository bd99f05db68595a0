// Global shortcuts: hands the user's choice to the host whenever it changes, keeps what the host
// says of it in the store, and runs the action of each press. No view code and no globals.
import { errorText } from "../host/host-error";
import type { ShortcutsHost } from "../host/shortcuts";
import type { Log } from "../state/diagnostics-log";
import {
  SHORTCUT_ACTIONS,
  type ShortcutAction,
  type ShortcutBackend,
  type ShortcutBinding,
  type ShortcutState,
  type ShortcutStatus,
} from "../state/shortcuts";
import type { AppStore } from "../state/state";

const BACKENDS: Record<string, ShortcutBackend> = { x11: "keyGrabs", portal: "portal", none: "none" };
const STATES: readonly ShortcutState[] = ["active", "taken", "invalid", "pending", "off"];
const REASONS = { wayland: "wayland", no_display: "noDisplay" } as const;

/** The host's status record as the store keeps it, or null when it is not one. */
export function readShortcutStatus(value: unknown): ShortcutStatus | null {
  if (typeof value !== "object" || value === null) return null;
  const record = value as { backend?: unknown; reason?: unknown; bindings?: unknown };
  const backend = typeof record.backend === "string" ? BACKENDS[record.backend] : undefined;
  if (backend === undefined || !Array.isArray(record.bindings)) return null;
  const bindings: Partial<Record<ShortcutAction, ShortcutBinding>> = {};
  for (const entry of record.bindings as unknown[]) {
    const { id, state, trigger } = (entry ?? {}) as { id?: unknown; state?: unknown; trigger?: unknown };
    if (!SHORTCUT_ACTIONS.includes(id as ShortcutAction) || !STATES.includes(state as ShortcutState)) continue;
    bindings[id as ShortcutAction] = {
      state: state as ShortcutState,
      trigger: typeof trigger === "string" && trigger !== "" ? trigger : null,
    };
  }
  const reason = typeof record.reason === "string" ? (REASONS[record.reason as keyof typeof REASONS] ?? null) : null;
  return { backend, reason, bindings };
}

export interface ShortcutControllerDeps {
  store: AppStore;
  host: ShortcutsHost;
  /** The action's name in the interface language, for the desktop's own list of shortcuts. */
  describe(action: ShortcutAction): string;
  /** Carries out a pressed shortcut. */
  run(action: ShortcutAction): void;
  log: Log;
}

export class ShortcutController {
  // Only the answer to the latest request may write the store.
  private generation = 0;
  private readonly stops: Array<() => void> = [];

  constructor(private readonly deps: ShortcutControllerDeps) {}

  /** Listens to the host and hands it the saved choice (also when off: the answer says what this desktop offers). */
  start(): void {
    const { host, store, log } = this.deps;
    this.stops.push(
      host.onStatus((value) => {
        const status = readShortcutStatus(value);
        if (status) store.update({ shortcutStatus: status });
      }),
      host.onActivated((id) => {
        if (!SHORTCUT_ACTIONS.includes(id as ShortcutAction)) return;
        // A press that arrives after the user turned shortcuts off is not theirs to act on.
        if (!store.get().shortcuts.enabled) return;
        log(`shortcut ${id}`);
        this.deps.run(id as ShortcutAction);
      }),
    );
    this.apply();
  }

  /** Hands the store's choice to the host. */
  apply(): void {
    const { host, store, log } = this.deps;
    const generation = ++this.generation;
    const { enabled, keys } = store.get().shortcuts;
    host
      .apply({
        enabled,
        bindings: SHORTCUT_ACTIONS.map((id) => ({ id, accelerator: keys[id], description: this.deps.describe(id) })),
      })
      .then(
        (value) => {
          if (generation !== this.generation) return;
          const status = readShortcutStatus(value);
          if (status) store.update({ shortcutStatus: status });
          else log("shortcuts: the host's answer is not a status");
        },
        (error: unknown) => {
          if (generation !== this.generation) return;
          log(`shortcuts unavailable: ${errorText(error)}`);
          store.update({ shortcutStatus: { backend: "none", reason: null, bindings: {} } });
        },
      );
  }

  stop(): void {
    this.generation += 1;
    for (const stop of this.stops.splice(0)) stop();
  }
}
