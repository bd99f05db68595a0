// The host's engine side of the main window: sockets, audio output, the session lock and the rest
// of the controller. A chunk of its own, loaded once the window is on screen.
import { socketOpener, textSocketOpener, type WebSocketFactory } from "../engine/socket";
import type { AudioContextLike } from "../readaloud/sink";
import { OUTPUT_SAMPLE_RATE } from "../readaloud/synthesis";
import { acquireSessionLock, SESSION_LOCK_NAME } from "../host/session-lock";
import type { AppStore } from "../state/state";
import { writeClipboard } from "./clipboard";
import { completeController, type ControllerStartup } from "./start-controller";
import type { PrepareEnv, PreparedController } from "./prepare-controller";
import { loadTraditionalDisplay } from "../zh/traditional-display";

// Nothing opens the settings before the actions have come, and they come with this chunk.
export { SettingsSheet } from "../views/settings-sheet";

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

export function completeHostController(store: AppStore, env: PrepareEnv, prepared: PreparedController): Promise<ControllerStartup> {
  return completeController(store, prepared, {
    ...env,
    openSocket: socketOpener(PageWebSocket),
    openTextSocket: textSocketOpener(PageWebSocket),
    // The online service's, also while the local engine captions.
    serviceBaseUrl: env.shell.config.online_speech?.service_url ?? env.shell.config.service_url,
    acquireSessionLock: () => acquireSessionLock(SESSION_LOCK_NAME),
    writeClipboard,
    reloadPage: () => globalThis.location.reload(),
    audioOutput: outputContext,
    loadDisplayConverter: () => loadTraditionalDisplay(),
  });
}
