// The subtitle window's page inside the host.
import { startOverlayPage } from "./overlay/page";
import { connectNativeShell } from "./host/native";
import { applyInstalledFaces } from "./host/faces";
import { loadTranslator } from "./i18n/translator";

const host = connectNativeShell();
applyInstalledFaces(document.documentElement, host);

startOverlayPage({
  root: document.getElementById("app")!,
  document,
  host,
  loadTranslator: (locale) => loadTranslator(locale),
});
