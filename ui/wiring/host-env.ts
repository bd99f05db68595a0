// The real surroundings of the wiring inside the host: the bridge over the page's shell, the
// page's clock, storage, sockets, locks, clipboard, audio output and the loader of the Traditional
// display. The only place that builds them.
import { socketOpener, textSocketOpener, type WebSocketFactory } from "../engine/socket";
import type { AudioContextLike } from "../readaloud/sink";
import { OUTPUT_SAMPLE_RATE } from "../readaloud/synthesis";
import { createHostBridge } from "../host/bridge";
import { loadTranslator } from "../i18n/translator";
import { hostSystemLanguages } from "../i18n/locales";
import type { NativeShell } from "../host/native";
import { acquireSessionLock, SESSION_LOCK_NAME } from "../host/session-lock";
import { pageLocalStorage, webSettingsStorage } from "../host/settings-storage";
import type { AppStore } from "../state/state";
import { systemTimers } from "../state/timers";
import { writeClipboard } from "./clipboard";
import { startController, type ControllerStartup } from "./start-controller";
import { loadTraditionalDisplay } from "../zh/traditional-display";

/**
 * The page's audio output at the synthesis rate. At the device's own rate WebKit converts every
 * chunk separately and each one overlaps the next by a frame: a click at every chunk boundary.
 * At 48 kHz the chunks meet exactly and the output converts one continuous stream.
 */
function outputContext(): AudioContextLike {
  try {
    return new AudioContext({ latencyHint: "playback", sampleRate: OUTPUT_SAMPLE_RATE }) as unknown as AudioContextLike;
  } catch {
    return new AudioContext({ latencyHint: "playback" }) as unknown as AudioContextLike;
  }
}

// The DOM's event handler types are narrower than the engine's structural view of a socket.
const PageWebSocket = WebSocket as unknown as WebSocketFactory;

export function hostStartController(store: AppStore, shell: NativeShell): Promise<ControllerStartup> {
  return startController(store, {
    bridge: createHostBridge({ shell, settings: webSettingsStorage(pageLocalStorage) }),
    shell,
    timers: systemTimers(),
    systemLanguages: hostSystemLanguages(shell.languages),
    loadTranslator: (locale) => loadTranslator(locale),
    openSocket: socketOpener(PageWebSocket),
    openTextSocket: textSocketOpener(PageWebSocket),
    // The online service's, also while the local engine captions.
    serviceBaseUrl: shell.config.online_speech?.service_url ?? shell.config.service_url,
    acquireSessionLock: () => acquireSessionLock(SESSION_LOCK_NAME),
    writeClipboard,
    reloadPage: () => globalThis.location.reload(),
    audioOutput: outputContext,
    loadDisplayConverter: () => loadTraditionalDisplay(),
  });
}
