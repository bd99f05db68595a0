// The header: what to listen to, the language pair and the settings button.
import type { JSX } from "preact";
import { useContext } from "preact/hooks";
import { Icon, type IconName } from "../../icons/icons";
import { validLanguage } from "../languages";
import type { MessageKey } from "../message-keys";
import { spokenWorksOffline, targetWorksOffline } from "../offline-speech";
import { SOURCES, type AppStore, type Source } from "../state";
import { useSelected } from "../use-selected";
import { OfflineContext, useActions, useI18n } from "./context";
import { LanguagePicker } from "./language-picker";

const SOURCE_VIEW: Record<Source, { key: MessageKey; icons: readonly IconName[] }> = {
  room: { key: "source.room", icons: ["mic"] },
  computer: { key: "source.computer", icons: ["desktop"] },
  both: { key: "source.both", icons: ["mic", "desktop"] },
};

export function CommandBar({ store }: { store: AppStore }): JSX.Element {
  const source = useSelected(store, (s) => s.source);
  const spoken = useSelected(store, (s) => s.spoken);
  const target = useSelected(store, (s) => s.target);
  const actions = useActions();
  const { t } = useI18n();
  const offline = useContext(OfflineContext);
  return (
    <header class="command-bar">
      <SourcePicker value={source} />
      <div class="language-pair">
        <LanguagePicker
          label={t("lang.theySpeak")}
          value={spoken}
          first={{ text: t("lang.auto"), disabled: false }}
          worksOffline={offline && spokenWorksOffline}
          onChoose={(value) => actions.setSpoken(validLanguage(value))}
        />
        <Icon name="arrowRight" class="language-arrow" />
        <LanguagePicker
          label={t("lang.translateInto")}
          value={target}
          first={target === null ? { text: t("lang.choose"), disabled: true } : null}
          worksOffline={offline && ((code) => targetWorksOffline(offline, code))}
          onChoose={(value) => {
            const chosen = validLanguage(value);
            if (chosen) actions.setTarget(chosen);
          }}
        />
      </div>
      <div class="command-gap" />
      <button
        type="button"
        class="icon-button settings-button"
        title={t("action.settings")}
        aria-label={t("action.settings")}
        onClick={() => actions.openSettings(true)}
      >
        <Icon name="gear" />
      </button>
    </header>
  );
}

/** A segmented control that behaves as a radio group, arrow keys included. */
export function SourcePicker({ value }: { value: Source | null }): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  const focusable = value ?? SOURCES[0];

  const onKeyDown = (event: KeyboardEvent) => {
    const step = arrowStep(event);
    if (step === 0) return;
    event.preventDefault();
    const from = SOURCES.indexOf(value ?? SOURCES[0]!);
    const next = SOURCES[(from + step + SOURCES.length) % SOURCES.length]!;
    actions.setSource(next);
    const group = event.currentTarget as HTMLElement;
    group.querySelector<HTMLElement>(`[data-value="${next}"]`)?.focus();
  };

  return (
    <div class="segmented source-picker" role="radiogroup" aria-label={t("source.label")} onKeyDown={onKeyDown}>
      {SOURCES.map((source) => {
        const view = SOURCE_VIEW[source];
        return (
          <button
            key={source}
            type="button"
            role="radio"
            class="segment"
            data-value={source}
            aria-checked={source === value ? "true" : "false"}
            tabIndex={source === focusable ? 0 : -1}
            onClick={() => actions.setSource(source)}
          >
            <span class="segment-icons">
              {view.icons.map((icon) => (
                <Icon key={icon} name={icon} />
              ))}
            </span>
            <span>{t(view.key)}</span>
          </button>
        );
      })}
    </div>
  );
}

/** +1 for the next radio in reading order, -1 for the previous, 0 for other keys. */
function arrowStep(event: KeyboardEvent): number {
  const target = event.currentTarget as HTMLElement | null;
  const rtl = target !== null && getComputedStyle(target).direction === "rtl";
  switch (event.key) {
    case "ArrowDown":
      return 1;
    case "ArrowUp":
      return -1;
    case "ArrowRight":
      return rtl ? -1 : 1;
    case "ArrowLeft":
      return rtl ? 1 : -1;
    default:
      return 0;
  }
}
