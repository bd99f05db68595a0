// The microphone part of the settings: which device to record from, the system default named
// after the default device, and a chosen device that is not connected now.
import type { JSX } from "preact";
import { useEffect } from "preact/hooks";
import type { AppStore, MicrophoneEntry } from "../state/state";
import { useSelected } from "./use-selected";
import type { ViewTranslator } from "./context";
import { useActions, useI18n } from "./context";
import { SettingsNote, SettingsRow, SettingsSection, SettingsSelect } from "./settings-row";

export interface MicrophoneChoice {
  /** The options in order; the empty value is the system default. */
  options: readonly { value: string; text: string }[];
  /** The value the list shows. */
  value: string;
  title: string;
  /** The chosen device is not in the fresh list. */
  missing: boolean;
}

/** What the list offers and shows for the known devices and the chosen id. */
export function microphoneChoice(
  microphones: readonly MicrophoneEntry[] | null,
  chosenId: string | null,
  t: ViewTranslator["t"],
): MicrophoneChoice {
  const defaultDevice = microphones?.find((mic) => mic.isDefault);
  const defaultLabel = defaultDevice ? t("microphone.systemDefaultNamed", { name: defaultDevice.name }) : t("microphone.systemDefault");
  const chosen = chosenId === null ? undefined : microphones?.find((mic) => mic.id === chosenId);
  // While the list is not known yet, nothing can be said to be missing.
  const missing = chosenId !== null && microphones !== null && chosen === undefined;
  const options = [
    { value: "", text: defaultLabel },
    ...(microphones ?? []).map((mic) => ({ value: mic.id, text: mic.name })),
    ...(missing ? [{ value: chosenId, text: t("microphone.notConnected") }] : []),
  ];
  const title = chosenId === null ? defaultLabel : missing ? t("microphone.notConnected") : (chosen?.name ?? chosenId);
  return { options, value: chosenId ?? "", title, missing };
}

export function MicrophoneSection({ store }: { store: AppStore }): JSX.Element {
  const microphones = useSelected(store, (s) => s.microphones);
  const chosenId = useSelected(store, (s) => s.microphoneId);
  const actions = useActions();
  const { t } = useI18n();
  // Fresh when shown, and again whenever the user goes to the list.
  useEffect(() => {
    actions.refreshMicrophones();
  }, [actions]);
  const choice = microphoneChoice(microphones, chosenId, t);
  return (
    <SettingsSection id="microphone" title={t("settings.microphone")}>
      <SettingsRow label={t("microphone.device")} labelId="settings-microphone-device">
        <SettingsSelect
          wide
          labelledBy="settings-microphone-device"
          value={choice.value}
          title={choice.title}
          onFocus={() => actions.refreshMicrophones()}
          onChoose={(value) => actions.setMicrophone(value === "" ? null : value)}
        >
          {choice.options.map((option) => (
            <option key={option.value} value={option.value}>
              {option.text}
            </option>
          ))}
        </SettingsSelect>
      </SettingsRow>
      {choice.missing && <SettingsNote>{t("microphone.notConnectedHelp")}</SettingsNote>}
    </SettingsSection>
  );
}
