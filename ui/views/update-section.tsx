// The updates part of the settings: the running version, a status line for the update view's
// phase (an error in the critical colour) and its one button.
import type { JSX } from "preact";
import type { MessageKey, MessageParams } from "../i18n/message-keys";
import type { AppStore, UpdateView } from "../state/state";
import { useSelected } from "./use-selected";
import type { Actions } from "./actions";
import { useActions, useI18n } from "./context";
import { SettingsSection } from "./settings-row";

type Status = { key: MessageKey; params?: MessageParams } | null;

/** The status line of a phase; `time` formats the moment of the last check. */
export function updateStatus(view: UpdateView, time: (ms: number) => string): Status {
  switch (view.phase) {
    case "idle":
      return null;
    case "off":
      return { key: "update.off" };
    case "store":
      return { key: "update.store" };
    case "checking":
      return { key: "update.checking" };
    case "upToDate":
      return { key: "update.upToDate", params: { time: time(view.checkedAtMs) } };
    case "failed":
      return { key: view.key };
    case "portable":
      return { key: "update.portableShort", params: { version: view.version } };
    case "downloading":
      return view.percent === null
        ? { key: "update.downloading", params: { version: view.version } }
        : { key: "update.downloadingPercent", params: { version: view.version, percent: view.percent } };
    case "ready":
      return { key: "update.readyShort", params: { version: view.version } };
    case "installing":
      return { key: "update.installing", params: { version: view.version } };
  }
}

interface UpdateButton {
  key: MessageKey;
  run: keyof Pick<Actions, "checkForUpdates" | "restartToUpdate" | "downloadUpdate">;
  disabled: boolean;
  /** The step the user is asked to take, rather than a check. */
  primary: boolean;
}

/** The one button of a phase, or none for a development build. */
export function updateButton(view: UpdateView): UpdateButton | null {
  switch (view.phase) {
    case "off":
      return null;
    case "ready":
      return { key: "notice.action.restartToUpdate", run: "restartToUpdate", disabled: false, primary: true };
    case "portable":
      return { key: "notice.action.downloadUpdate", run: "downloadUpdate", disabled: false, primary: true };
    case "store":
      return { key: "update.openStore", run: "checkForUpdates", disabled: false, primary: false };
    default:
      return {
        key: "update.check",
        run: "checkForUpdates",
        disabled: view.phase === "checking" || view.phase === "downloading" || view.phase === "installing",
        primary: false,
      };
  }
}

export function UpdateSection({ store }: { store: AppStore }): JSX.Element {
  const view = useSelected(store, (s) => s.update);
  const version = useSelected(store, (s) => s.version);
  const actions = useActions();
  const { t, locale } = useI18n();
  const time = (ms: number) => new Intl.DateTimeFormat(locale, { hour: "numeric", minute: "2-digit" }).format(ms);
  const status = updateStatus(view, time);
  const button = updateButton(view);
  return (
    <SettingsSection id="updates" title={t("settings.updates")}>
      {version !== null && <p class="update-version">{t("update.version", { version })}</p>}
      {status !== null && (
        <p class={view.phase === "failed" ? "update-status settings-error" : "update-status settings-note"} role="status">
          {t(status.key, status.params)}
        </p>
      )}
      {button !== null && (
        <div class="settings-buttons">
          <button
            type="button"
            class={`${button.primary ? "primary-button" : "secondary-button"} update-button`}
            disabled={button.disabled}
            onClick={() => actions[button.run]()}
          >
            {t(button.key)}
          </button>
        </div>
      )}
    </SettingsSection>
  );
}
