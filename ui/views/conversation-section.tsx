// Conversation mode in the settings sheet: the switch, and what it does on this engine.
import type { JSX } from "preact";
import { useContext } from "preact/hooks";
import { CALL_VOICE_DEVICE, CALL_VOICE_PROBLEM_KEY, OWN_VOICE_PROBLEM_KEY } from "../readaloud/call-voice";
import type { AppStore } from "../state/state";
import { useSelected } from "./use-selected";
import { OfflineContext, useActions, useI18n } from "./context";
import { SettingsNote, SettingsSection } from "./settings-row";

export function ConversationSection({ store }: { store: AppStore }): JSX.Element {
  const on = useSelected(store, (s) => s.conversation);
  const intoCall = useSelected(store, (s) => s.speakIntoCall);
  const voice = useSelected(store, (s) => s.callVoice);
  const sendOwn = useSelected(store, (s) => s.sendOwnVoice);
  const own = useSelected(store, (s) => s.ownVoice);
  const offline = useContext(OfflineContext);
  const actions = useActions();
  const { t } = useI18n();
  return (
    <SettingsSection id="conversation" title={t("settings.conversation")}>
      <label class="settings-row settings-check">
        <input
          type="checkbox"
          class="conversation-switch"
          checked={on}
          onChange={(event) => actions.setConversation((event.currentTarget as HTMLInputElement).checked)}
        />
        <span>{t("conversation.enable")}</span>
      </label>
      <SettingsNote>{t(offline ? "conversation.offlineOneWay" : "conversation.help")}</SettingsNote>
      {/* Only a call has someone to speak into. */}
      {on && (
        <>
          <label class="settings-row settings-check">
            <input
              type="checkbox"
              class="speak-into-call-switch"
              checked={intoCall}
              onChange={(event) => actions.setSpeakIntoCall((event.currentTarget as HTMLInputElement).checked)}
            />
            <span>{t("callVoice.speakIntoCall")}</span>
          </label>
          <SettingsNote>{t("callVoice.help", { device: CALL_VOICE_DEVICE })}</SettingsNote>
          {voice.phase === "ready" && <SettingsNote>{t("callVoice.ready", { device: CALL_VOICE_DEVICE })}</SettingsNote>}
          {voice.phase === "failed" && (
            <SettingsNote error>{t(CALL_VOICE_PROBLEM_KEY[voice.problem], { device: CALL_VOICE_DEVICE })}</SettingsNote>
          )}
          {/* My own voice only ever goes along with the translation. */}
          {intoCall && (
            <>
              <label class="settings-row settings-check">
                <input
                  type="checkbox"
                  class="own-voice-switch"
                  checked={sendOwn}
                  onChange={(event) => actions.setSendOwnVoice((event.currentTarget as HTMLInputElement).checked)}
                />
                <span>{t("callVoice.ownVoice")}</span>
              </label>
              <SettingsNote>{t("callVoice.ownVoiceHelp")}</SettingsNote>
              {own.phase === "failed" && (
                <SettingsNote error>{t(OWN_VOICE_PROBLEM_KEY[own.problem], { device: CALL_VOICE_DEVICE })}</SettingsNote>
              )}
            </>
          )}
        </>
      )}
    </SettingsSection>
  );
}
