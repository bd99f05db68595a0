// The header: what to listen to, the language pair and the settings button.
import type { JSX } from "preact";
import { useContext } from "preact/hooks";
import { Icon, type IconName } from "../icons/icons";
import { validLanguage } from "../i18n/languages";
import type { MessageKey } from "../i18n/message-keys";
import { spokenWorksOffline, targetWorksOffline } from "../state/offline-speech";
import { SOURCES, type AppStore, type Source } from "../state/state";
import { useSelected } from "./use-selected";
import { OfflineContext, useActions, useI18n } from "./context";
import { AppPicker } from "./app-picker";
import { LanguagePicker } from "./language-picker";
import { Segmented } from "./segmented";

const SOURCE_VIEW: Record<Source, { key: MessageKey; icons: readonly IconName[] }> = {
  room: { key: "source.room", icons: ["mic"] },
  computer: { key: "source.computer", icons: ["desktop"] },
  both: { key: "source.both", icons: ["mic", "desktop"] },
};

export function CommandBar({ store }: { store: AppStore }): JSX.Element {
  const conversation = useSelected(store, (s) => s.conversation);
  return conversation ? <ConversationBar store={store} /> : <ListeningBar store={store} />;
}

function SettingsButton(): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  return (
    <button
      type="button"
      class="icon-button settings-button"
      title={t("action.settings")}
      aria-label={t("action.settings")}
      onClick={() => actions.openSettings(true)}
    >
      <Icon name="gear" />
    </button>
  );
}

/**
 * A conversation names the two sides' languages. On the local engine my side is English, the only
 * language it recognises, and their side is not listened to.
 */
function ConversationBar({ store }: { store: AppStore }): JSX.Element {
  const mine = useSelected(store, (s) => s.target);
  const theirs = useSelected(store, (s) => s.theirLanguage);
  const actions = useActions();
  const { t } = useI18n();
  const offline = useContext(OfflineContext);
  return (
    <header class="command-bar conversation">
      <button type="button" class="conversation-badge" title={t("conversation.enable")} onClick={() => actions.openSettings(true)}>
        <span class="segment-icons">
          <Icon name="mic" />
          {!offline && <Icon name="desktop" />}
        </span>
        <span>{t("source.conversation")}</span>
      </button>
      <div class="language-pair">
        <LanguagePicker
          label={t("conversation.myLanguage")}
          value={offline ? "en" : mine}
          first={!offline && mine === null ? { text: t("lang.choose"), disabled: true } : null}
          worksOffline={offline && spokenWorksOffline}
          onlyOffline
          onChoose={(value) => {
            const chosen = validLanguage(value);
            if (chosen && !offline) actions.setTarget(chosen);
          }}
        />
        <Icon name={offline ? "arrowRight" : "arrowsBothWays"} class="language-arrow" />
        <LanguagePicker
          label={t("conversation.theirLanguage")}
          value={theirs}
          first={theirs === null ? { text: t("lang.choose"), disabled: true } : null}
          worksOffline={offline && ((code) => targetWorksOffline(offline, code))}
          onChoose={(value) => {
            const chosen = validLanguage(value);
            if (chosen) actions.setTheirLanguage(chosen);
          }}
        />
      </div>
      <div class="command-gap" />
      <SettingsButton />
      {/* Their side is the computer-audio lane, which can listen to the call app alone. */}
      {!offline && (
        <div class="app-picker-row">
          <AppPicker store={store} />
        </div>
      )}
    </header>
  );
}

function ListeningBar({ store }: { store: AppStore }): JSX.Element {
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
          onlyOffline
          onChoose={(value) => actions.setSpoken(validLanguage(value))}
        />
        {offline && spoken === null && <span class="offline-auto-note">{t("lang.offlineAutoEnglish")}</span>}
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
      <SettingsButton />
      {(source === "computer" || source === "both") && (
        <div class="app-picker-row">
          <AppPicker store={store} />
        </div>
      )}
    </header>
  );
}

/** What to listen to, as a segmented radio group. */
export function SourcePicker({ value }: { value: Source | null }): JSX.Element {
  const actions = useActions();
  const { t } = useI18n();
  return (
    <Segmented
      class="source-picker"
      label={t("source.label")}
      values={SOURCES}
      value={value}
      onChoose={(source) => actions.setSource(source)}
      render={(source) => {
        const view = SOURCE_VIEW[source];
        return (
          <>
            <span class="segment-icons">
              {view.icons.map((icon) => (
                <Icon key={icon} name={icon} />
              ))}
            </span>
            <span>{t(view.key)}</span>
          </>
        );
      }}
    />
  );
}
