// The subtitle window's page inside the host.
import { startOverlayPage } from "./overlay/page";
import { connectNativeShell } from "./shell/native";
import { loadTranslator } from "./shell/translator";

startOverlayPage({
  root: document.getElementById("app")!,
  document,
  host: connectNativeShell(),
  loadTranslator: (locale) => loadTranslator(locale),
});
