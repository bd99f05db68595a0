// Page-side half of the window shell: the only module that touches the host's IPC globals.
// Everything above it (HostBridge, overlay bridge) sees the `NativeShell` interface, so tests
// can hand in a fake.

export type ChannelMessage = unknown; // a JSON value, or a Uint8Array for byte messages

export interface Channel {
  /** Opaque argument value to put into a command's argument record. */
  readonly arg: { readonly __channel: number };
  /** Stops delivery; later host sends to it are dropped on the page side. */
  close(): void;
}

export interface OsFacts {
  platform: string; // "linux"
  family: string; // "unix"
  type: string; // "Linux"
  version: string;
  arch: string;
  exe_extension: string;
  eol: string;
  locale: string | null;
}

export interface ShellConfig {
  stt_url: string;
  tts_url: string;
  service_url: string;
  update_url: string;
  web_host: string;
  /** "local" when ardeno-speech captions on this computer; absent or "online" otherwise. */
  speech_engine?: string;
  /** Targets the local engine translates English into (base codes). */
  offline_targets?: readonly string[];
  /** The online service's addresses, offered beside the local engine; absent when only one exists. */
  online_speech?: { stt_url: string; tts_url: string; service_url: string };
  /** The Debian package the local engine could not start without. */
  local_engine_missing?: string;
}

/** The desktop panels that stand in for the settings pages the notices open. */
export interface DesktopSettingsPages {
  sound: boolean;
  microphone_privacy: boolean;
}

export interface AppFacts {
  name: string;
  version: string;
  identifier: string;
  edition: string;
}

export interface HttpRequestNative {
  method: string;
  url: string;
  headers: Record<string, string>;
  body?: string;
  connectTimeoutMs: number;
}

export interface HttpResponseNative {
  status: number;
  headers: Record<string, string>;
  body: string;
}

/** Updater events, in host order: "Started" {content_length|null}, "Progress" {chunk_length}, "Finished". */
export type UpdaterEvent =
  | { event: "Started"; data: { content_length: number | null } }
  | { event: "Progress"; data: { chunk_length: number } }
  | { event: "Finished" };

export interface UpdaterOfferNative {
  version: string;
  date: string | null;
  body: string | null;
}

/** A window's place and size in logical pixels, on the whole desktop. */
export interface WindowBounds {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The border a resize grabs. */
export type WindowEdge = "n" | "s" | "e" | "w" | "ne" | "nw" | "se" | "sw";

/** DOM `MouseEvent.button` (0 primary, 1 middle, 2 secondary) as the host numbers buttons. */
export function hostButton(domButton: number): number {
  return domButton === 1 ? 2 : domButton === 2 ? 3 : domButton + 1;
}

export interface NativeShell {
  readonly label: string; // this page's window label
  readonly os: OsFacts;
  /** The system's preferred languages in order (navigator.languages carries only the first). */
  readonly languages: readonly string[];
  readonly app: AppFacts;
  readonly config: ShellConfig;
  /** Which desktop settings panels exist, as the host found them at start; absent when unknown. */
  readonly settingsPages?: DesktopSettingsPages;
  /** True while the start-up benchmark traces the start-up's steps. */
  readonly traceStart?: boolean;
  /** True when the host loaded this page again because the previous one crashed. */
  readonly afterCrash?: boolean;
  /** Which of the faces the style sheet names first are installed; absent when unknown. */
  readonly installedFaces?: readonly string[];
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  createChannel(onMessage: (message: ChannelMessage) => void): Channel;
  /** Delivers `payload` to listeners of `event` in the window labelled `label`. */
  emitTo(label: string, event: string, payload: unknown): Promise<void>;
  /** Listens for events sent to this window; returns the unsubscribe. */
  listen(event: string, handler: (payload: unknown) => void): () => void;
  window: {
    show(label: string): Promise<void>;
    hide(label: string): Promise<void>;
    close(label: string): Promise<void>;
    setFocus(label: string): Promise<void>;
    setAlwaysOnTop(label: string, on: boolean): Promise<void>;
    setIgnoreCursorEvents(label: string, on: boolean): Promise<void>;
    /** Moves the window with the mouse, continuing the press of `button` (host numbering). */
    startDragging(label: string, button?: number): Promise<void>;
    /** Resizes the window from `edge`, continuing the press of `button` (host numbering). */
    startResizing(label: string, edge: WindowEdge, button?: number): Promise<void>;
    exists(label: string): Promise<boolean>;
    /** Called once when the window labelled `label` is destroyed; returns the unsubscribe. */
    onDestroyed(label: string, handler: () => void): () => void;
    /** Each move or resize of the window labelled `label`; returns the unsubscribe. */
    onMoved(label: string, handler: (bounds: WindowBounds) => void): () => void;
  };
  deepLinks: {
    /** Links the program was started with (null when none). */
    getCurrent(): Promise<string[] | null>;
    /** Newly opened links (from a second copy); returns the unsubscribe. */
    onOpenUrls(handler: (urls: string[]) => void): () => void;
  };
  http(request: HttpRequestNative): Promise<HttpResponseNative>;
  openUrl(url: string): Promise<void>;
  updater: {
    check(timeoutMs: number): Promise<UpdaterOfferNative | null>;
    download(onEvent: (event: UpdaterEvent) => void): Promise<void>;
    install(): Promise<void>;
  };
}

interface HostInit {
  label: string;
  languages: string[];
  os: OsFacts;
  app: AppFacts;
  config: ShellConfig;
  /** The links the program was started with, so that the page need not ask. */
  start_links?: string[] | null;
  settings_pages?: DesktopSettingsPages;
  trace_start?: boolean;
  after_crash?: boolean;
  installed_faces?: string[];
}

interface WebkitHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface HostGlobals {
  __ARDENO__?: HostInit;
  __ardenoReceive?: (kind: string, ...rest: unknown[]) => void;
  webkit?: { messageHandlers?: { ardeno?: WebkitHandler } };
}

export const DEEP_LINK_EVENT = "deep-link://new-url";
export const WINDOW_DESTROYED_EVENT = "window://destroyed";
export const WINDOW_GEOMETRY_EVENT = "window://geometry";

function decodeBase64(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

interface ChannelState {
  next: number;
  pending: Map<number, ChannelMessage>;
  onMessage: (message: ChannelMessage) => void;
}

/** True when this page runs inside the Ardeno host. */
export function hasNativeShell(scope: object = globalThis): boolean {
  const g = scope as HostGlobals;
  return g.__ARDENO__ !== undefined && g.webkit?.messageHandlers?.ardeno !== undefined;
}

/**
 * Builds the shell over the host globals. The host calls `__ardenoReceive` with one of:
 * ("channel", id, seq, "json"|"bytes", payload) and ("event", name, payload).
 */
export function connectNativeShell(scope: object = globalThis): NativeShell {
  const g = scope as HostGlobals;
  const init = g.__ARDENO__;
  const handler = g.webkit?.messageHandlers?.ardeno;
  if (!init || !handler) throw new Error("the Ardeno host is not available");

  const channels = new Map<number, ChannelState>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  let nextChannel = 1;

  g.__ardenoReceive = (kind: string, ...rest: unknown[]) => {
    if (kind === "channel") {
      const [id, seq, shape, payload] = rest as [number, number, string, unknown];
      const state = channels.get(id);
      if (!state) return;
      state.pending.set(seq, shape === "bytes" ? decodeBase64(String(payload)) : payload);
      // Deliver strictly in the host's numbering, holding anything that arrived early.
      while (state.pending.has(state.next)) {
        const message = state.pending.get(state.next);
        state.pending.delete(state.next);
        state.next += 1;
        state.onMessage(message);
        if (!channels.has(id)) return;
      }
    } else if (kind === "event") {
      const [name, payload] = rest as [string, unknown];
      for (const listener of [...(listeners.get(name) ?? [])]) listener(payload);
    }
  };

  const invoke = (command: string, args: Record<string, unknown> = {}) =>
    handler.postMessage({ cmd: command, args }).catch((error: unknown) => {
      throw error instanceof Error ? error : new Error(String(error));
    });

  const listen = (event: string, fn: (payload: unknown) => void) => {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const entry = (payload: unknown) => fn(payload);
    set.add(entry);
    return () => {
      set.delete(entry);
    };
  };

  const createChannel = (onMessage: (message: ChannelMessage) => void): Channel => {
    const id = nextChannel++;
    channels.set(id, { next: 0, pending: new Map(), onMessage });
    return { arg: { __channel: id }, close: () => void channels.delete(id) };
  };

  const windowOp = (label: string, op: string, extra: Record<string, unknown> = {}) => invoke("shell_window", { label, op, ...extra });

  return {
    label: init.label,
    os: init.os,
    languages: init.languages,
    app: init.app,
    config: init.config,
    ...(init.settings_pages ? { settingsPages: init.settings_pages } : {}),
    traceStart: init.trace_start === true,
    afterCrash: init.after_crash === true,
    ...(Array.isArray(init.installed_faces) ? { installedFaces: init.installed_faces } : {}),
    invoke,
    createChannel,
    emitTo: async (label, event, payload) => {
      await invoke("shell_emit_to", { label, event, payload });
    },
    listen,
    window: {
      show: async (label) => void (await windowOp(label, "show")),
      hide: async (label) => void (await windowOp(label, "hide")),
      close: async (label) => void (await windowOp(label, "close")),
      setFocus: async (label) => void (await windowOp(label, "focus")),
      setAlwaysOnTop: async (label, on) => void (await windowOp(label, "always_on_top", { on })),
      setIgnoreCursorEvents: async (label, on) => void (await windowOp(label, "ignore_cursor_events", { on })),
      startDragging: async (label, button = 1) => void (await windowOp(label, "start_dragging", { button })),
      startResizing: async (label, edge, button = 1) => void (await windowOp(label, "start_resizing", { edge, button })),
      exists: async (label) => (await windowOp(label, "exists")) === true,
      onDestroyed(label, fn) {
        const stop = listen(WINDOW_DESTROYED_EVENT, (payload) => {
          if ((payload as { label?: unknown } | null)?.label === label) {
            stop();
            fn();
          }
        });
        return stop;
      },
      onMoved: (label, fn) =>
        listen(WINDOW_GEOMETRY_EVENT, (payload) => {
          const bounds = payload as (WindowBounds & { label?: unknown }) | null;
          if (bounds?.label === label) fn({ x: bounds.x, y: bounds.y, width: bounds.width, height: bounds.height });
        }),
    },
    deepLinks: {
      getCurrent: async () =>
        init.start_links !== undefined ? init.start_links : ((await invoke("shell_deep_links_current")) as string[] | null),
      onOpenUrls: (fn) => listen(DEEP_LINK_EVENT, (payload) => fn(payload as string[])),
    },
    http: async (request) =>
      (await invoke("shell_http", {
        method: request.method,
        url: request.url,
        headers: request.headers,
        ...(request.body !== undefined ? { body: request.body } : {}),
        connect_timeout_ms: request.connectTimeoutMs,
      })) as HttpResponseNative,
    openUrl: async (url) => void (await invoke("shell_open_url", { url })),
    updater: {
      check: async (timeoutMs) => (await invoke("shell_update_check", { timeout_ms: timeoutMs })) as UpdaterOfferNative | null,
      download: async (onEvent) => {
        const channel = createChannel((message) => onEvent(message as UpdaterEvent));
        try {
          await invoke("shell_update_download", { on_event: channel.arg });
        } finally {
          channel.close();
        }
      },
      install: async () => void (await invoke("shell_update_install")),
    },
  };
}
