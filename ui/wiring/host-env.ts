// The real surroundings of the wiring inside the host. The first screen needs only the bridge,
// the settings and the catalogue; the engine side comes in a chunk of its own once the window is
// on screen, and the actions hold what the user does until it is there.
import { createHostBridge } from "../host/bridge";
import { keepLanguageLabelsIn, refreshLanguageLabels } from "../i18n/language-labels";
import { loadTranslator } from "../i18n/translator";
import { hostSystemLanguages } from "../i18n/locales";
import type { NativeShell } from "../host/native";
import { markStart } from "../host/start-marks";
import { pageLocalStorage, webSettingsStorage } from "../host/settings-storage";
import type { AppStore } from "../state/state";
import { systemTimers } from "../state/timers";
import type { LaterParts, PreviewResult, StartupResult } from "./boot";
import { deferredActions } from "./deferred-actions";
import { prepareController, type PrepareEnv } from "./prepare-controller";
import { noticeActionOffered } from "./settings-pages";
import { afterNextFrame } from "./next-frame";

export async function hostStartController(
  store: AppStore,
  shell: NativeShell,
  fail: (error: unknown) => void,
): Promise<StartupResult & Pick<PreviewResult, "offline" | "speechChoice">> {
  keepLanguageLabelsIn(pageLocalStorage);
  const env: PrepareEnv = {
    bridge: createHostBridge({ shell, settings: webSettingsStorage(pageLocalStorage) }),
    shell,
    timers: systemTimers(),
    systemLanguages: hostSystemLanguages(shell.languages),
    loadTranslator: (locale) => loadTranslator(locale),
  };
  const prepared = await prepareController(store, env);
  const deferred = deferredActions((action) => noticeActionOffered(prepared.settingsPages ?? undefined, action));
  return {
    actions: deferred.actions,
    translator: prepared.translator,
    offline: prepared.speech.offline,
    speechChoice: prepared.speech.choosable ? prepared.speech.engine : null,
    ready: () => env.bridge.showMainWindow(),
    afterShown: () =>
      afterNextFrame(100)
        .then(() => import("./host-controller"))
        .then(async ({ completeHostController, SettingsSheet }): Promise<LaterParts> => {
          const completed = await completeHostController(store, env, prepared);
          markStart("controller complete");
          deferred.arrive(completed.actions);
          completed.windowShown();
          void completed.afterShown?.();
          // The labels came from the last run; the render that follows shows any the platform now names otherwise.
          refreshLanguageLabels(prepared.translator.locale);
          return { settingsSheet: SettingsSheet };
        })
        .catch((error: unknown): LaterParts => {
          fail(error);
          return {};
        }),
  };
}
