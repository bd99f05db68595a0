// The subtitle window's page inside the host.
import { startOverlayPage } from "./overlay/page";
import { connectNativeShell } from "./host/native";
import { loadTranslator } from "./i18n/translator";

startOverlayPage({
  root: document.getElementById("app")!,
  document,
  host: connectNativeShell(),
  loadTranslator: (locale) => loadTranslator(locale),
});
