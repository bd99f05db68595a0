// The settings sheet over the main window: a modal with its sections, closed by its button, the
// backdrop or Escape.
import type { JSX } from "preact";
import { useEffect } from "preact/hooks";
import { Icon } from "../../icons/icons";
import type { AppStore } from "../state";
import { useActions, useI18n } from "./context";
import { UpdateSection } from "./update-section";

export function SettingsSheet({ store }: { store: AppStore }): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") actions.openSettings(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [actions]);
  return (
    <div class="sheet-backdrop" onClick={(event) => event.target === event.currentTarget && actions.openSettings(false)}>
      <div class="sheet" role="dialog" aria-modal="true" aria-label={t("action.settings")}>
        <header class="sheet-header">
          <h2>{t("action.settings")}</h2>
          <button
            type="button"
            class="icon-button sheet-close"
            title={t("action.close")}
            aria-label={t("action.close")}
            onClick={() => actions.openSettings(false)}
          >
            <Icon name="close" />
          </button>
        </header>
        <UpdateSection store={store} />
      </div>
    </div>
  );
}
