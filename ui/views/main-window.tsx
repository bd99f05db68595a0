// The root of the main window: command bar, notices, captions, action bar, and the settings sheet
// while it is open.
import type { ComponentType, JSX } from "preact";
import { useContext } from "preact/hooks";
import { isRightToLeft } from "../i18n/locales";
import type { AppStore } from "../state/state";
import { useSelected } from "./use-selected";
import type { Actions } from "./actions";
import { ActionBar } from "./action-bar";
import { CaptionView } from "./caption-view";
import { CommandBar } from "./command-bar";
import type { OfflineSpeech } from "../state/offline-speech";
import type { SpeechEngine } from "../state/speech-engine";
import { ActionsContext, I18nContext, OfflineContext, SpeechChoiceContext, StartingContext, useI18n, type ViewTranslator } from "./context";
import { Notices } from "./notices";

/** The settings sheet plugs in here; without one, opening the settings shows nothing. */
export type SettingsSheetComponent = ComponentType<{ store: AppStore }>;

export interface MainWindowProps {
  store: AppStore;
  settingsSheet?: SettingsSheetComponent | undefined;
}

export function MainWindow({ store, settingsSheet: Sheet }: MainWindowProps): JSX.Element {
  const settingsOpen = useSelected(store, (s) => s.settingsOpen);
  const { locale } = useI18n();
  const starting = useContext(StartingContext);
  return (
    <div class="app" dir={isRightToLeft(locale) ? "rtl" : "ltr"} lang={locale} aria-busy={starting ? "true" : undefined}>
      <CommandBar store={store} />
      <Notices store={store} />
      <CaptionView store={store} />
      <ActionBar store={store} />
      {settingsOpen && Sheet && <Sheet store={store} />}
    </div>
  );
}

export interface MainPageProps extends MainWindowProps {
  actions: Actions;
  translator: ViewTranslator;
  offline?: OfflineSpeech | null;
  speechChoice?: SpeechEngine | null;
  /** True while the first screen is drawn (see `StartingContext`). */
  starting?: boolean;
}

/** The main window inside the page's context. */
export function MainPage({
  actions,
  translator,
  offline = null,
  speechChoice = null,
  starting = false,
  ...props
}: MainPageProps): JSX.Element {
  return (
    <ActionsContext.Provider value={actions}>
      <I18nContext.Provider value={translator}>
        <OfflineContext.Provider value={offline}>
          <SpeechChoiceContext.Provider value={speechChoice}>
            <StartingContext.Provider value={starting}>
              <MainWindow {...props} />
            </StartingContext.Provider>
          </SpeechChoiceContext.Provider>
        </OfflineContext.Provider>
      </I18nContext.Provider>
    </ActionsContext.Provider>
  );
}
