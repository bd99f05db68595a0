// A small W3C WebDriver client for WebKitWebDriver, which starts Ardeno with --automation.
import { executable } from "./program";
import { freePort, sleep, start, waitFor, type Owned } from "./process";

// What WebKitWebDriver answers when the page a step ran in was replaced meanwhile (a reload the
// program made, such as a change of engine or language): the step is retried on the new page.
const PAGE_REPLACED = /no such frame|unload event|stale element reference|execution context/i;
const REPLACED_RETRY_MS = 15000;

export class WebDriverSession {
  private constructor(
    private readonly base: string,
    readonly id: string,
    private readonly driver: Owned,
  ) {}

  /** `binary` is the program the driver starts (build/ardeno unless a test runs another copy). */
  static async open(env: NodeJS.ProcessEnv, args: string[] = [], automationFlag = true, binary = executable): Promise<WebDriverSession> {
    const port = await freePort();
    const driver = start("WebKitWebDriver", [`--port=${port}`], { env });
    const base = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", async () => {
      try {
        return (await fetch(`${base}/status`)).ok ? true : undefined;
      } catch {
        return undefined;
      }
    });
    let response: Response;
    try {
      response = await fetch(`${base}/session`, {
        signal: AbortSignal.timeout(automationFlag ? 60000 : 15000),
        method: "POST",
        headers: { "content-type": "application/json" },
        body: JSON.stringify({
          capabilities: {
            alwaysMatch: {
              "webkitgtk:browserOptions": { binary, args: automationFlag ? ["--automation", ...args] : args },
            },
          },
        }),
      });
    } catch (error) {
      await driver.stop();
      throw new Error(`WebDriver session refused: ${String(error)}`);
    }
    const body = (await response.json()) as { value: { sessionId?: string; message?: string } };
    if (!body.value.sessionId) {
      await driver.stop();
      throw new Error(`WebDriver session refused: ${body.value.message ?? JSON.stringify(body)}\n${driver.output()}`);
    }
    return new WebDriverSession(base, body.value.sessionId, driver);
  }

  private async command<T>(method: string, path: string, payload?: unknown): Promise<T> {
    const response = await fetch(`${this.base}/session/${this.id}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      ...(payload === undefined ? {} : { body: JSON.stringify(payload) }),
    });
    const body = (await response.json()) as { value: T & { error?: string; message?: string } };
    if (!response.ok) throw new Error(`WebDriver ${path}: ${body.value.error}: ${body.value.message}`);
    return body.value;
  }

  /** Runs `step` until it ends without meeting a page being replaced, for a while at most. */
  private async onCurrentPage<T>(step: () => Promise<T>): Promise<T> {
    const deadline = Date.now() + REPLACED_RETRY_MS;
    for (;;) {
      try {
        return await step();
      } catch (error) {
        if (!PAGE_REPLACED.test(String(error)) || Date.now() > deadline) throw error;
        await sleep(100);
      }
    }
  }

  /** Runs `script` (a function body) in the page and returns its value. */
  execute<T>(script: string, ...args: unknown[]): Promise<T> {
    return this.onCurrentPage(() => this.command<T>("POST", "/execute/sync", { script, args }));
  }

  /** Reloads the page and waits until the new one has loaded. */
  async reload(): Promise<void> {
    await this.command("POST", "/refresh", {});
  }

  /** Runs an async function body; the page's promise result is returned. */
  executeAsync<T>(body: string, ...args: unknown[]): Promise<T> {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`;
    return this.onCurrentPage(() =>
      this.command<{ ok: boolean; value: T; error: string }>("POST", "/execute/async", { script, args }),
    ).then((r) => {
      if (!r.ok) throw new Error(r.error);
      return r.value;
    });
  }

  /** Clicks the first element matching `css` the way a person would (it must be interactable). */
  async click(css: string): Promise<void> {
    await this.onCurrentPage(async () => {
      const found = await this.command<Record<string, string>>("POST", "/element", { using: "css selector", value: css });
      const id = Object.values(found)[0];
      await this.command("POST", `/element/${id}/click`, {});
    });
  }

  /** A PNG of the page as the window shows it. */
  async screenshot(): Promise<Buffer> {
    // WebKit takes the picture at the view's next paint, and without GPU compositing a page that
    // has stopped changing never paints again: a pixel that nobody can see keeps painting until
    // the picture is taken.
    await this.execute(`
      const dot = document.createElement("div");
      dot.setAttribute("aria-hidden", "true");
      dot.style.cssText = "position:fixed;left:0;top:0;width:1px;height:1px;pointer-events:none;z-index:2147483647";
      document.documentElement.append(dot);
      // Every 50 ms for two seconds at most, not every frame: some tests listen to the audio meanwhile.
      let left = 40;
      const timer = setInterval(() => {
        if (--left === 0) {
          clearInterval(timer);
          dot.remove();
        }
        dot.style.background = left % 2 ? "rgba(0, 0, 0, 0.01)" : "rgba(0, 0, 0, 0.02)";
      }, 50);`);
    return Buffer.from(await this.onCurrentPage(() => this.command<string>("GET", "/screenshot")), "base64");
  }

  /** The handles of every window the driver can reach (each of the program's windows). */
  windowHandles(): Promise<string[]> {
    return this.command<string[]>("GET", "/window/handles");
  }

  windowHandle(): Promise<string> {
    return this.command<string>("GET", "/window");
  }

  /** Later commands run in the window with this handle. */
  async switchToWindow(handle: string): Promise<void> {
    await this.command("POST", "/window", { handle });
  }

  url(): Promise<string> {
    return this.command<string>("GET", "/url");
  }

  navigate(url: string): Promise<unknown> {
    return this.command("POST", "/url", { url });
  }

  async close(): Promise<void> {
    try {
      await fetch(`${this.base}/session/${this.id}`, { method: "DELETE" });
    } catch {
      /* the driver may already be gone */
    }
    await this.driver.stop();
  }

  driverOutput(): string {
    return this.driver.output();
  }
}

/** Calls a host command from the page and returns {ok, value|error}. */
export function invokeScript(command: string, args: Record<string, unknown> = {}): string {
  return `try {
      return { ok: true, value: await window.webkit.messageHandlers.ardeno.postMessage(${JSON.stringify({ cmd: command, args })}) };
    } catch (error) {
      return { ok: false, error: String(error && error.message || error) };
    }`;
}
