// An X server of the test's own (Xvfb), and what a person would see of our windows on it.
import { run, start, waitFor, type Owned } from "./process";

export interface Display {
  name: string; // ":N"
  server: Owned;
  stop(): Promise<void>;
}

/**
 * Starts an Xvfb on a display number it picks itself. Xvfb writes the number to `-displayfd` only
 * once it accepts connections: waiting for the socket file instead raced both the server's own
 * start and another test's server that took the same number.
 * `lasting`: the server keeps its state when its last client leaves, as a desktop's does (its
 * window manager and panels never leave). By default it starts anew then, and the next program
 * to connect waited up to 90 ms for that, one launch in two.
 */
export async function startXvfb(options: { lasting?: boolean } = {}): Promise<Display> {
  const server = start("Xvfb", [
    "-displayfd",
    "1",
    "-screen",
    "0",
    "1280x800x24",
    "-nolisten",
    "tcp",
    ...(options.lasting ? ["-noreset"] : []),
  ]);
  let written = "";
  server.child.stdout?.on("data", (d: Buffer) => (written += d.toString()));
  try {
    const n = await waitFor(
      "Xvfb's display number",
      () => {
        const line = /^(\d+)\n/.exec(written);
        if (line) return line[1]!;
        if (server.child.exitCode !== null || server.child.signalCode !== null)
          throw new Error(`Xvfb ended before it was ready:\n${server.output()}`);
        return undefined;
      },
      10000,
      10,
    );
    return { name: `:${n}`, server, stop: () => server.stop() };
  } catch (error) {
    await server.stop();
    throw error;
  }
}

export interface WindowInfo {
  id: string;
  role: string;
  visible: boolean;
  width: number;
  height: number;
}

/** Top-level windows titled "Ardeno", with their role ("main"/"overlay"), map state and size. */
export async function ardenoWindows(display: string): Promise<WindowInfo[]> {
  const env = { ...process.env, DISPLAY: display };
  const found = await run("xdotool", ["search", "--name", "^Ardeno$"], { env });
  const windows: WindowInfo[] = [];
  for (const id of found.output.split(/\s+/).filter(Boolean)) {
    const prop = await run("xprop", ["-id", id, "WM_WINDOW_ROLE"], { env });
    const role = /"(.*)"/.exec(prop.output)?.[1];
    if (!role) continue; // GDK's client leader and other helper windows carry no role
    const info = await run("xwininfo", ["-id", id], { env });
    windows.push({
      id,
      role,
      visible: /Map State:\s+IsViewable/.test(info.output),
      width: Number(/Width:\s+(\d+)/.exec(info.output)?.[1] ?? 0),
      height: Number(/Height:\s+(\d+)/.exec(info.output)?.[1] ?? 0),
    });
  }
  return windows;
}

export async function screenshot(display: string, file: string): Promise<void> {
  await run("import", ["-window", "root", file], { env: { ...process.env, DISPLAY: display } });
}

/** A light window manager (openbox) on the display, for stacking, focus and moves as a desktop does them. */
export async function startWindowManager(display: string): Promise<Owned> {
  const env = { ...process.env, DISPLAY: display };
  const wm = start("openbox", ["--sm-disable"], { env });
  await waitFor(
    "openbox",
    async () => {
      const root = await run("xprop", ["-root", "_NET_SUPPORTING_WM_CHECK"], { env });
      return /window id/.test(root.output) ? true : undefined;
    },
    15000,
    100,
  );
  return wm;
}

/** A window's place on the screen and its size. */
export async function windowGeometry(display: string, id: string): Promise<{ x: number; y: number; width: number; height: number }> {
  const out = (await run("xdotool", ["getwindowgeometry", "--shell", id], { env: { ...process.env, DISPLAY: display } })).output;
  const field = (name: string) => Number(new RegExp(`^${name}=(-?\\d+)`, "m").exec(out)?.[1] ?? NaN);
  return { x: field("X"), y: field("Y"), width: field("WIDTH"), height: field("HEIGHT") };
}

/** One property of a window as xprop prints it. */
export async function windowProperty(display: string, id: string, name: string): Promise<string> {
  return (await run("xprop", ["-id", id, name], { env: { ...process.env, DISPLAY: display } })).output;
}

/** The window the window manager says has the focus (decimal id, as xdotool prints it). */
export async function activeWindow(display: string): Promise<string> {
  return (await run("xdotool", ["getactivewindow"], { env: { ...process.env, DISPLAY: display } })).output.trim();
}

/** Runs xdotool on the display. */
export async function xdotool(display: string, ...args: string[]): Promise<string> {
  return (await run("xdotool", args, { env: { ...process.env, DISPLAY: display } })).output;
}
