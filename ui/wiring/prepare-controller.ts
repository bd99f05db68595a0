// What the first screen needs, before any engine code is loaded: the saved settings in the store,
// the interface language and its catalogue, the speech engine in use, the first log line and the
// notices that stand from the start.
import type { HostBridge, OsInfo } from "../host/bridge";
import type { NativeShell } from "../host/native";
import { markStart } from "../host/start-marks";
import { negotiateLocale, type InterfaceLocale } from "../i18n/locales";
import type { Translator } from "../i18n/translator";
import { VOICE_NAMES } from "../readaloud/synthesis";
import { DiagnosticsLog, type Log } from "../state/diagnostics-log";
import { addNotice } from "../state/notices";
import { OFFLINE_NOTICE_ID } from "../state/offline-speech";
import { savedUiLocale, settingsToState } from "../state/settings";
import { resolveSpeechEngine, type SpeechEndpoints } from "../state/speech-engine";
import type { AppStore } from "../state/state";
import type { Timers } from "../state/timers";
import type { SettingsObject } from "../host/settings-storage";
import { desktopSettingsPages, type SettingsPages } from "./settings-pages";

export interface PrepareEnv {
  bridge: HostBridge;
  shell: NativeShell;
  timers: Timers;
  /** The system's preferred languages, in order. */
  systemLanguages: readonly string[];
  loadTranslator(locale: InterfaceLocale): Promise<Translator>;
}

export interface PreparedController {
  settings: SettingsObject;
  locale: InterfaceLocale;
  translator: Translator;
  speech: SpeechEndpoints;
  version: string;
  os: OsInfo;
  edition: "linux" | "windows";
  diagnostics: DiagnosticsLog;
  log: Log;
  /** Null when the host cannot say. */
  settingsPages: SettingsPages | null;
}

export async function prepareController(store: AppStore, env: PrepareEnv): Promise<PreparedController> {
  const { bridge } = env;
  const settings = bridge.settings.load();
  markStart("settings loaded");
  const locale = negotiateLocale(savedUiLocale(settings), env.systemLanguages);
  const speech = resolveSpeechEngine(env.shell.config, settings.speechEngine);
  const translator = await env.loadTranslator(locale);
  markStart("catalogue ready");
  const version = await bridge.appVersion();

  const os = bridge.os();
  const edition = os.family === "linux" ? "linux" : "windows";
  const diagnostics = new DiagnosticsLog(env.timers.now);
  const log = diagnostics.log;
  log(`Ardeno ${version} (${edition}) on ${os.family} ${os.version} ${os.arch}, UI ${locale}`);
  store.update({ version });
  store.update(settingsToState(settings, { systemLanguages: env.systemLanguages, voiceNames: VOICE_NAMES }));
  // The previous page went with its web process; its session ended with it.
  if (env.shell.afterCrash) addNotice(store, { id: "pageCrashed", level: "warning", key: "notice.pageCrashed" });
  // The local engine could not start for want of a Debian package: say which one.
  const missing = env.shell.config.local_engine_missing;
  if (missing !== undefined) {
    log(`local speech engine unavailable: ${missing} is not installed`);
    addNotice(store, { id: OFFLINE_NOTICE_ID, level: "error", key: "notice.offlineMissingPackage", params: { package: missing } });
  }
  const settingsPages = await desktopSettingsPages(env.shell, log);
  return { settings, locale, translator, speech, version, os, edition, diagnostics, log, settingsPages };
}
