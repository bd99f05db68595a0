// The settings sheet's global shortcuts: the switch, what this desktop offers, and one row per
// shortcut. With key grabs a row's button takes the next keys pressed; with the desktop portal
// the desktop assigns them and the row shows its words.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import type { MessageKey } from "../i18n/message-keys";
import { acceleratorOf, SHORTCUT_ACTIONS, type ShortcutAction, type ShortcutBinding, type ShortcutStatus } from "../state/shortcuts";
import type { AppStore } from "../state/state";
import { useActions, useI18n } from "./context";
import { SettingsNote, SettingsSection } from "./settings-row";
import { useSelected } from "./use-selected";

const LABEL_KEYS: Record<ShortcutAction, MessageKey> = {
  listen: "shortcuts.listen",
  overlay: "shortcuts.overlay",
  lock: "shortcuts.lock",
  readAloud: "shortcuts.readAloud",
};

const MODIFIER_KEYS = new Set(["Control", "Alt", "Shift", "Meta", "Super", "OS", "AltGraph", "Hyper"]);

/** The note under the switch: what this desktop offers. */
function backendNote(status: ShortcutStatus | null): MessageKey | null {
  if (status === null) return null;
  if (status.backend === "keyGrabs") return "shortcuts.keyGrabsHelp";
  if (status.backend === "portal") return "shortcuts.portalHelp";
  return status.reason === "wayland" ? "shortcuts.unavailableWayland" : "shortcuts.unavailable";
}

export function ShortcutsSection({ store }: { store: AppStore }): JSX.Element {
  const choice = useSelected(store, (s) => s.shortcuts);
  const status = useSelected(store, (s) => s.shortcutStatus);
  const actions = useActions();
  const { t } = useI18n();
  const note = backendNote(status);
  const available = status === null || status.backend !== "none";

  return (
    <SettingsSection id="shortcuts" title={t("settings.shortcuts")}>
      <label class="settings-row settings-check">
        <input
          type="checkbox"
          class="shortcuts-enable"
          checked={choice.enabled}
          disabled={!available && !choice.enabled}
          onChange={(event) => actions.setShortcutsEnabled((event.currentTarget as HTMLInputElement).checked)}
        />
        <span>{t("shortcuts.enable")}</span>
      </label>
      {note && <SettingsNote>{t(note)}</SettingsNote>}
      {available &&
        SHORTCUT_ACTIONS.map((action) => (
          <ShortcutRow
            key={action}
            action={action}
            keys={choice.keys[action]}
            portal={status?.backend === "portal"}
            binding={choice.enabled ? (status?.bindings[action] ?? null) : null}
          />
        ))}
    </SettingsSection>
  );
}

interface RowProps {
  action: ShortcutAction;
  keys: string;
  portal: boolean;
  binding: ShortcutBinding | null;
}

function ShortcutRow({ action, keys, portal, binding }: RowProps): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  const [recording, setRecording] = useState(false);
  const [refused, setRefused] = useState(false);
  const labelId = `shortcut-${action}`;

  const onKeyDown = (event: KeyboardEvent) => {
    if (!recording) return;
    if (event.key === "Tab") {
      setRecording(false);
      return;
    }
    // The keys belong to the field while it listens: Escape cancels here and does not close the sheet.
    event.preventDefault();
    event.stopPropagation();
    if (event.key === "Escape") {
      setRecording(false);
      setRefused(false);
      return;
    }
    if (MODIFIER_KEYS.has(event.key)) return;
    const pressed = acceleratorOf(event);
    if (pressed === null) {
      setRefused(true);
      return;
    }
    setRecording(false);
    setRefused(false);
    if (pressed !== keys) actions.setShortcut(action, pressed);
  };

  const problem: MessageKey | null = refused
    ? "shortcuts.invalid"
    : binding?.state === "taken"
      ? "shortcuts.taken"
      : binding?.state === "invalid"
        ? "shortcuts.invalid"
        : binding?.state === "pending"
          ? "shortcuts.pending"
          : null;

  return (
    <>
      <div class="settings-row shortcut-row" data-action={action}>
        <span class="settings-label" id={labelId}>
          {t(LABEL_KEYS[action])}
        </span>
        <div class="settings-control">
          {portal ? (
            <span class="shortcut-trigger" aria-labelledby={labelId}>
              {binding?.trigger ?? t("shortcuts.unassigned")}
            </span>
          ) : (
            <button
              type="button"
              class={recording ? "secondary-button shortcut-keys recording" : "secondary-button shortcut-keys"}
              id={`${labelId}-keys`}
              aria-labelledby={`${labelId} ${labelId}-keys`}
              onClick={() => {
                setRecording(!recording);
                setRefused(false);
              }}
              onKeyDown={onKeyDown}
              onBlur={() => setRecording(false)}
            >
              {recording ? t("shortcuts.recording") : <kbd>{keys}</kbd>}
            </button>
          )}
        </div>
      </div>
      {problem && (
        <SettingsNote error={problem !== "shortcuts.pending"}>
          <span role={problem === "shortcuts.pending" ? undefined : "alert"}>{t(problem, { keys })}</span>
        </SettingsNote>
      )}
    </>
  );
}
