// The main page: boots the main window inside the host, or the preview mode in a plain browser.
import { markStart, startMarks } from "./host/start-marks";
import { systemLanguages } from "./i18n/locales";
import { connectNativeShell, hasNativeShell } from "./host/native";
import { applyInstalledFaces } from "./host/faces";
import { systemTimers } from "./state/timers";
import { loadTranslator } from "./i18n/translator";
import { boot } from "./wiring/boot";
import { writeClipboard } from "./wiring/clipboard";
import { keptScreenKey } from "./wiring/kept-screen";
import { pageLocalStorage, webSettingsStorage } from "./host/settings-storage";
// In the main bundle rather than a chunk of its own: a second module request and its parse before
// the first screen cost the host's first paint about 30 ms. It loads the engine side later itself.
import { hostStartController } from "./wiring/host-env";

markStart("script start");

const shell = hasNativeShell() ? connectNativeShell() : null;
applyInstalledFaces(document.documentElement, shell);

void boot({
  root: document.getElementById("app")!,
  document,
  shell,
  keptScreenKey:
    shell && !shell.afterCrash ? keptScreenKey(import.meta.url, shell, JSON.stringify(webSettingsStorage(pageLocalStorage).load())) : null,
  startController: (store, shell, fail) => hostStartController(store, shell, fail),
  async preview(store) {
    const [{ runPreview }, { SettingsSheet }] = await Promise.all([import("./wiring/preview"), import("./views/settings-sheet")]);
    const previewed = await runPreview(store, {
      search: location.search,
      systemLanguages: systemLanguages(),
      loadTranslator: (locale) => loadTranslator(locale),
      timers: systemTimers(),
      reloadWithLocale(locale) {
        const url = new URL(location.href);
        url.searchParams.set("lang", locale);
        location.assign(url);
      },
    });
    return { ...previewed, settingsSheet: SettingsSheet };
  },
  writeClipboard: (text) => writeClipboard(text),
  afterShown(shell) {
    if (shell?.traceStart) void shell.invoke("dev_log", { line: `start marks ${JSON.stringify(startMarks())}` }).catch(() => {});
  },
});
