// Which computer sound to listen to: all of it, or one of the apps that play sound now. A chosen
// app that plays nothing at the moment stays in the list, marked so.
import type { JSX } from "preact";
import { Icon } from "../icons/icons";
import { sameApp, type AppChoice, type AppStore, type SoundAppEntry } from "../state/state";
import { useSelected } from "./use-selected";
import type { ViewTranslator } from "./context";
import { useActions, useI18n } from "./context";
import { Segmented } from "./segmented";

export interface AppOption {
  /** The radio's value: "" for all computer audio. */
  readonly value: string;
  readonly app: AppChoice | null;
  readonly text: string;
  readonly icon: string | null;
}

const ALL = "";

function valueOf(app: AppChoice): string {
  return `app:${encodeURIComponent(app.name)}:${encodeURIComponent(app.binary ?? "")}`;
}

/** The options in order and the value of the chosen one. */
export function appOptions(
  apps: readonly SoundAppEntry[] | null,
  chosen: AppChoice | null,
  t: ViewTranslator["t"],
): { options: readonly AppOption[]; value: string } {
  const options: AppOption[] = [{ value: ALL, app: null, text: t("source.allApps"), icon: null }];
  for (const app of apps ?? []) {
    const choice = { name: app.name, binary: app.binary };
    options.push({ value: valueOf(choice), app: choice, text: app.name, icon: app.icon });
  }
  if (chosen && !options.some((option) => sameApp(option.app, chosen))) {
    options.push({ value: valueOf(chosen), app: chosen, text: t("source.appNotPlaying", { app: chosen.name }), icon: null });
  }
  return { options, value: chosen ? valueOf(chosen) : ALL };
}

export function AppPicker({ store }: { store: AppStore }): JSX.Element {
  const apps = useSelected(store, (s) => s.apps);
  const chosen = useSelected(store, (s) => s.captureApp);
  const actions = useActions();
  const { t } = useI18n();
  const { options, value } = appOptions(apps, chosen, t);
  const byValue = new Map(options.map((option) => [option.value, option]));
  return (
    <Segmented
      class="app-picker"
      label={t("source.appLabel")}
      values={options.map((option) => option.value)}
      value={value}
      onChoose={(picked) => actions.setCaptureApp(byValue.get(picked)?.app ?? null)}
      render={(picked) => {
        const option = byValue.get(picked)!;
        return (
          <>
            {option.app === null ? (
              <Icon name="desktop" />
            ) : option.icon ? (
              <img class="app-icon" src={option.icon} alt="" width={16} height={16} />
            ) : (
              // Without an icon of its own an app shows what it does here: play sound.
              <Icon name="speaker" />
            )}
            <span>{option.text}</span>
          </>
        );
      }}
    />
  );
}
