// The main page: boots the main window inside the host, or the preview mode in a plain browser.
import { systemLanguages } from "./shell/locales";
import { connectNativeShell, hasNativeShell } from "./shell/native";
import { systemTimers } from "./shell/timers";
import { loadTranslator } from "./shell/translator";
import { boot } from "./shell/wiring/boot";
import { writeClipboard } from "./shell/wiring/clipboard";
import { SettingsSheet } from "./shell/views/settings-sheet";
import { markStart, startMarks } from "./shell/start-marks";
// In the main bundle rather than a chunk of its own: a second module request and its parse after
// the script has started cost the host's first paint about 30 ms, and a plain browser's preview
// mode loses little by carrying it.
import { hostStartController } from "./shell/wiring/host-env";

markStart("script start");

void boot({
  root: document.getElementById("app")!,
  document,
  shell: hasNativeShell() ? connectNativeShell() : null,
  startController: (store, shell) => hostStartController(store, shell),
  preview: async (store) =>
    (await import("./shell/wiring/preview")).runPreview(store, {
      search: location.search,
      systemLanguages: systemLanguages(),
      loadTranslator: (locale) => loadTranslator(locale),
      timers: systemTimers(),
      reloadWithLocale(locale) {
        const url = new URL(location.href);
        url.searchParams.set("lang", locale);
        location.assign(url);
      },
    }),
  writeClipboard: (text) => writeClipboard(text),
  settingsSheet: SettingsSheet,
  afterShown(shell) {
    if (shell?.traceStart) void shell.invoke("dev_log", { line: `start marks ${JSON.stringify(startMarks())}` }).catch(() => {});
  },
});
