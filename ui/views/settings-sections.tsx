// The read-aloud, general and diagnostics parts of the settings sheet.
import type { JSX } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import { VOICES } from "../readaloud/synthesis";
import { interfaceLocaleName } from "../i18n/language-names";
import { INTERFACE_LOCALES, normaliseLocale, type InterfaceLocale } from "../i18n/locales";
import type { MessageKey } from "../i18n/message-keys";
import { SPEECH_ENGINES, type SpeechEngine } from "../state/speech-engine";
import { SPEECH_PACES, type AppStore, type SpeechPace } from "../state/state";
import { useSelected } from "./use-selected";
import { SpeechChoiceContext, useActions, useI18n } from "./context";
import { Segmented } from "./segmented";
import { SettingsNote, SettingsRow, SettingsSection, SettingsSelect } from "./settings-row";

const PACE_KEYS: Record<SpeechPace, MessageKey> = {
  natural: "readAloud.pace.natural",
  faster: "readAloud.pace.faster",
  fastest: "readAloud.pace.fastest",
};

export function ReadAloudSection({ store }: { store: AppStore }): JSX.Element {
  const voice = useSelected(store, (s) => s.voice);
  const pace = useSelected(store, (s) => s.speechPace);
  const actions = useActions();
  const { t } = useI18n();
  return (
    <SettingsSection id="readAloud" title={t("settings.readAloud")}>
      <SettingsRow label={t("readAloud.voice")} labelId="settings-voice">
        <SettingsSelect labelledBy="settings-voice" value={voice} onChoose={(name) => actions.setVoice(name)}>
          {VOICES.map((v) => (
            <option key={v.name} value={v.name}>
              {t(v.gender === "female" ? "readAloud.voiceFemale" : "readAloud.voiceMale", { name: v.name })}
            </option>
          ))}
        </SettingsSelect>
      </SettingsRow>
      <SettingsRow label={t("readAloud.pace")} labelId="settings-pace">
        <Segmented
          class="pace-picker"
          labelledBy="settings-pace"
          values={SPEECH_PACES}
          value={pace}
          onChoose={(chosen) => actions.setSpeechPace(chosen)}
          render={(option) => t(PACE_KEYS[option])}
        />
      </SettingsRow>
      <SettingsNote>{t("readAloud.micNote")}</SettingsNote>
    </SettingsSection>
  );
}

// The locales' own names do not change while the page lives.
let localeNames: readonly { locale: InterfaceLocale; name: string }[] | null = null;

const ENGINE_KEYS: Record<SpeechEngine, MessageKey> = {
  local: "settings.speechEngine.local",
  online: "settings.speechEngine.online",
};

export function GeneralSection(): JSX.Element {
  const actions = useActions();
  const { t, locale } = useI18n();
  const engine = useContext(SpeechChoiceContext);
  localeNames ??= INTERFACE_LOCALES.map((code) => ({ locale: code, name: interfaceLocaleName(code) }));
  return (
    <SettingsSection id="general" title={t("settings.general")}>
      <SettingsRow label={t("settings.interfaceLanguage")} labelId="settings-interface-language">
        <SettingsSelect
          labelledBy="settings-interface-language"
          value={locale}
          onChoose={(value) => {
            const chosen = normaliseLocale(value);
            if (chosen !== null && chosen !== locale) actions.setUiLocale(chosen);
          }}
        >
          {localeNames.map(({ locale: code, name }) => (
            <option key={code} value={code} lang={code}>
              {name}
            </option>
          ))}
        </SettingsSelect>
      </SettingsRow>
      {engine !== null && (
        <>
          <SettingsRow label={t("settings.speechEngine")} labelId="settings-speech-engine">
            <Segmented
              class="engine-picker"
              labelledBy="settings-speech-engine"
              values={SPEECH_ENGINES}
              value={engine}
              onChoose={(chosen) => chosen !== engine && actions.setSpeechEngine(chosen)}
              render={(option) => t(ENGINE_KEYS[option])}
            />
          </SettingsRow>
          <SettingsNote>{t("settings.speechEngineHelp")}</SettingsNote>
        </>
      )}
    </SettingsSection>
  );
}

export function DiagnosticsSection({ store }: { store: AppStore }): JSX.Element {
  const forceEndpoint = useSelected(store, (s) => s.forceEndpointLoopback);
  const actions = useActions();
  const { t } = useI18n();
  // Lives as long as the sheet: reopening it shows "Copy diagnostics" again.
  const [copied, setCopied] = useState(false);
  const shown = useRef(true);
  useEffect(
    () => () => {
      shown.current = false;
    },
    [],
  );
  return (
    <SettingsSection id="diagnostics" title={t("settings.diagnostics")}>
      <label class="settings-row settings-check">
        <input
          type="checkbox"
          checked={forceEndpoint}
          onChange={(event) => actions.setForceEndpointLoopback((event.currentTarget as HTMLInputElement).checked)}
        />
        <span>{t("diagnostics.forceEndpoint")}</span>
      </label>
      <SettingsNote>{t("diagnostics.forceEndpointHelp")}</SettingsNote>
      <div class="settings-buttons">
        <button
          type="button"
          class="secondary-button diagnostics-copy"
          onClick={() => {
            void actions.copyDiagnostics().then(
              () => shown.current && setCopied(true),
              () => {},
            );
          }}
        >
          {t(copied ? "diagnostics.copied" : "diagnostics.copy")}
        </button>
      </div>
    </SettingsSection>
  );
}
