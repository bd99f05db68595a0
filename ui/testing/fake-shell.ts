// A fake page-side shell (`NativeShell`) for bridge tests: commands answered by handlers the test
// installs, channels the test can send on, scripted HTTP, updater, deep links and windows.
import type {
  AppFacts,
  Channel,
  ChannelMessage,
  DesktopSettingsPages,
  HttpRequestNative,
  HttpResponseNative,
  NativeShell,
  OsFacts,
  ShellConfig,
  UpdaterEvent,
  UpdaterOfferNative,
  WindowBounds,
  WindowEdge,
} from "../host/native";

export type CommandHandler = (args: Record<string, unknown>) => unknown;

export class FakeChannel implements Channel {
  readonly arg: { readonly __channel: number };
  closed = false;

  constructor(
    id: number,
    private readonly onMessage: (message: ChannelMessage) => void,
  ) {
    this.arg = { __channel: id };
  }

  /** Delivers one message as the host would; dropped after `close`. */
  send(message: ChannelMessage): void {
    if (!this.closed) this.onMessage(message);
  }

  close(): void {
    this.closed = true;
  }
}

/** Lets the microtasks of already settled promises run (host replies land this way). */
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}

export class FakeShell implements NativeShell {
  label = "main";
  os: OsFacts = {
    platform: "linux",
    family: "unix",
    type: "Linux",
    version: "12",
    arch: "x86_64",
    exe_extension: "",
    eol: "\n",
    locale: "en-US",
  };
  /** The system's preferred languages, in order. */
  languages: string[] = ["en-US"];
  settingsPages?: DesktopSettingsPages;
  afterCrash?: boolean;
  installedFaces?: readonly string[];
  app: AppFacts = { name: "Ardeno", version: "0.5.0", identifier: "app.ardeno", edition: "linux" };
  config: ShellConfig = {
    stt_url: "ws://127.0.0.1:7700/transcribe-websocket",
    tts_url: "ws://127.0.0.1:7700/tts-websocket",
    service_url: "http://127.0.0.1:7700",
    update_url: "http://127.0.0.1:7700",
    web_host: "ardeno-app",
  };

  /** Every command sent, in order. */
  readonly calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  readonly channels: FakeChannel[] = [];
  private readonly handlers = new Map<string, CommandHandler>();
  private readonly listeners = new Map<string, Set<(payload: unknown) => void>>();
  private nextChannel = 1;

  /** Answers a command: the handler's value, or a rejection when it throws or rejects. */
  handle(command: string, handler: CommandHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  invoke(command: string, args: Record<string, unknown> = {}): Promise<unknown> {
    this.calls.push({ command, args });
    const handler = this.handlers.get(command);
    if (!handler) return Promise.reject(new Error(`command ${command} not found`));
    return Promise.resolve().then(() => handler(args));
  }

  commands(name: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.command === name).map((c) => c.args);
  }

  createChannel(onMessage: (message: ChannelMessage) => void): FakeChannel {
    const channel = new FakeChannel(this.nextChannel++, onMessage);
    this.channels.push(channel);
    return channel;
  }

  /** The channel passed as an argument value (`channel.arg`). */
  channel(arg: unknown): FakeChannel {
    const found = this.channels.find((c) => c.arg === arg);
    if (!found) throw new Error("no such channel");
    return found;
  }

  readonly emitted: Array<{ label: string; event: string; payload: unknown }> = [];

  async emitTo(label: string, event: string, payload: unknown): Promise<void> {
    this.emitted.push({ label, event, payload });
  }

  listen(event: string, handler: (payload: unknown) => void): () => void {
    let set = this.listeners.get(event);
    if (!set) this.listeners.set(event, (set = new Set()));
    const entry = (payload: unknown) => handler(payload);
    set.add(entry);
    return () => void set.delete(entry);
  }

  /** Sends a window event to this page's listeners. */
  fire(event: string, payload: unknown): void {
    for (const listener of [...(this.listeners.get(event) ?? [])]) listener(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  /** Window operations, in order ("show main", "close overlay"...). */
  readonly windowOps: string[] = [];
  windowFailure: Error | null = null;
  private readonly existing = new Set<string>(["main"]);
  private readonly destroyedHandlers = new Map<string, Set<() => void>>();

  private windowOp(op: string, label: string): Promise<void> {
    this.windowOps.push(`${op} ${label}`);
    return this.windowFailure ? Promise.reject(this.windowFailure) : Promise.resolve();
  }

  readonly window = {
    show: (label: string) => this.windowOp("show", label),
    hide: (label: string) => this.windowOp("hide", label),
    close: async (label: string) => {
      await this.windowOp("close", label);
      this.destroyWindow(label);
    },
    setFocus: (label: string) => this.windowOp("focus", label),
    setAlwaysOnTop: (label: string, on: boolean) => this.windowOp(`always_on_top=${on}`, label),
    setIgnoreCursorEvents: (label: string, on: boolean) => this.windowOp(`ignore_cursor_events=${on}`, label),
    startDragging: (label: string, button = 1) => this.windowOp(`start_dragging button=${button}`, label),
    startResizing: (label: string, edge: WindowEdge, button = 1) => this.windowOp(`start_resizing ${edge} button=${button}`, label),
    exists: async (label: string) => this.existing.has(label),
    onDestroyed: (label: string, handler: () => void) => {
      let set = this.destroyedHandlers.get(label);
      if (!set) this.destroyedHandlers.set(label, (set = new Set()));
      set.add(handler);
      return () => void set.delete(handler);
    },
    onMoved: (label: string, handler: (bounds: WindowBounds) => void) => {
      const entry = (moved: string, bounds: WindowBounds) => {
        if (moved === label) handler(bounds);
      };
      this.moveHandlers.add(entry);
      return () => void this.moveHandlers.delete(entry);
    },
  };

  private readonly moveHandlers = new Set<(label: string, bounds: WindowBounds) => void>();

  /** The window labelled `label` was moved or resized, as the host would report it. */
  moveWindow(label: string, bounds: WindowBounds): void {
    for (const handler of [...this.moveHandlers]) handler(label, bounds);
  }

  /** Makes a window exist (as `overlay_open` would). */
  createWindow(label: string): void {
    this.existing.add(label);
  }

  /** Destroys a window and tells its `onDestroyed` handlers, once. */
  destroyWindow(label: string): void {
    this.existing.delete(label);
    const handlers = this.destroyedHandlers.get(label);
    this.destroyedHandlers.delete(label);
    for (const handler of handlers ?? []) handler();
  }

  /** Links the program was started with; a rejection when set to an Error. */
  startLinks: string[] | null | Error = null;
  private readonly linkHandlers = new Set<(urls: string[]) => void>();

  readonly deepLinks = {
    getCurrent: async () => {
      if (this.startLinks instanceof Error) throw this.startLinks;
      return this.startLinks;
    },
    onOpenUrls: (handler: (urls: string[]) => void) => {
      this.linkHandlers.add(handler);
      return () => void this.linkHandlers.delete(handler);
    },
  };

  /** Delivers newly opened links, as a second copy of the program would. */
  openLinks(urls: string[]): void {
    for (const handler of [...this.linkHandlers]) handler(urls);
  }

  get deepLinkSubscribers(): number {
    return this.linkHandlers.size;
  }

  readonly httpRequests: HttpRequestNative[] = [];
  /** Answers each HTTP request; the default is 404 with an empty body. */
  httpHandler: (request: HttpRequestNative) => HttpResponseNative | Promise<HttpResponseNative> = () => ({
    status: 404,
    headers: {},
    body: "",
  });

  async http(request: HttpRequestNative): Promise<HttpResponseNative> {
    this.httpRequests.push(request);
    return this.httpHandler(request);
  }

  readonly openedUrls: string[] = [];
  openUrlFailure: Error | null = null;

  async openUrl(url: string): Promise<void> {
    if (this.openUrlFailure) throw this.openUrlFailure;
    this.openedUrls.push(url);
  }

  /** The updater's scripted behaviour. */
  updateOffer: UpdaterOfferNative | null | Error = null;
  downloadEvents: UpdaterEvent[] = [];
  downloadFailure: Error | null = null;
  installFailure: Error | null = null;
  readonly updaterCalls: string[] = [];

  readonly updater = {
    check: async (timeoutMs: number) => {
      this.updaterCalls.push(`check ${timeoutMs}`);
      if (this.updateOffer instanceof Error) throw this.updateOffer;
      return this.updateOffer;
    },
    download: async (onEvent: (event: UpdaterEvent) => void) => {
      this.updaterCalls.push("download");
      for (const event of this.downloadEvents) onEvent(event);
      if (this.downloadFailure) throw this.downloadFailure;
    },
    install: async () => {
      this.updaterCalls.push("install");
      if (this.installFailure) throw this.installFailure;
    },
  };
}
