// Benchmark (run on request): from a caption change in the main window to the same newest line
// painted in the subtitle window, with the real program, PulseAudio and the devservice under Xvfb
// and openbox, against a budget of 70 ms at the 95th percentile, and a target of half of it on a
// quiet machine. Four conditions in one run: the machine quiet or with both cores kept busy, the
// main window shown or minimised (its animation frames stop then).
//   npx tsx bench/overlay/overlay-latency.mts [passes per condition=2]
// Both pages stamp times with performance.timeOrigin + performance.now(), one machine clock.
import { spawn, type ChildProcess } from "node:child_process";
import { cpus, loadavg } from "node:os";
import { join } from "node:path";
import { startDevservice } from "../../devservice/server";
import { programEnv } from "../../tests/e2e/harness/program";
import { sleep, tempDir, waitFor } from "../../tests/e2e/harness/process";
import { speak, startPulse } from "../../tests/e2e/harness/pulse";
import { WebDriverSession } from "../../tests/e2e/harness/webdriver";
import { ardenoWindows, startWindowManager, startXvfb, xdotool } from "../../tests/e2e/harness/x11";

const BUDGET_MS = 70;
const QUIET_TARGET_MS = 35;
const passes = Number(process.argv[2] ?? 2);

/** Busy loops at normal priority, one per core, standing in for other programs. */
function busyCores(): ChildProcess[] {
  return cpus().map(() => spawn(process.execPath, ["-e", "for (;;) {}"], { stdio: "ignore" }));
}

// Records [text, changed, painted] each time the newest caption line changes; in the subtitle
// window "painted" is taken in the frame after the change. One observer per page: a new pass
// replaces the last one's.
const observe = (rootCss: string, painted: boolean) => `
  window.__lines = [];
  window.__observer?.disconnect();
  const stamp = () => performance.timeOrigin + performance.now();
  const newest = () => { const rows = document.querySelectorAll(${JSON.stringify(rootCss)} + ' .rows .row .translation'); return rows.length ? rows[rows.length - 1].textContent : ''; };
  let last = newest();
  window.__observer = new MutationObserver(() => {
    const text = newest();
    if (text === last) return;
    last = text;
    const changed = stamp();
    if (${painted}) requestAnimationFrame(() => window.__lines.push([text, changed, stamp()]));
    else window.__lines.push([text, changed, changed]);
  });
  window.__observer.observe(document.body, { subtree: true, childList: true, characterData: true });`;

type Line = [string, number, number];

/**
 * For each change in the main window: the time until the subtitle window painted it or a later
 * one, and the part of it until that line was in the subtitle window's page (the hop).
 */
function latencies(main: Line[], overlay: Line[]): Array<{ total: number; hop: number }> {
  const out: Array<{ total: number; hop: number }> = [];
  main.forEach(([, at], i) => {
    let best: { total: number; hop: number } | null = null;
    for (const [text, changedAt, paintedAt] of overlay) {
      const k = main.findIndex(([t], j) => j >= i && t === text);
      if (k >= 0 && paintedAt >= at && (best === null || paintedAt - at < best.total)) {
        best = { total: paintedAt - at, hop: Math.max(0, changedAt - at) };
      }
    }
    if (best) out.push(best);
  });
  return out;
}

const scratch = tempDir("ardeno-overlay-bench-");
const [display, pulse, service] = await Promise.all([startXvfb(), startPulse(), startDevservice({ scenario: "demo-en" })]);
const wm = await startWindowManager(display.name);
const made = programEnv(display.name, {
  ...pulse.env,
  ARDENO_STT_URL: `${service.url.replace(/^http/, "ws")}/transcribe-websocket`,
  ARDENO_TTS_URL: `${service.url.replace(/^http/, "ws")}/tts-websocket`,
  ARDENO_SERVICE_URL: service.url,
  ARDENO_UPDATE_URL: service.url,
});
let driver: WebDriverSession | null = null;
try {
  const wav = await speak(
    "Good morning everyone, and welcome to the demo. Today we will look at live subtitles on the desktop. Each sentence first appears as a guess and then settles. The translation arrives a moment later.",
    join(scratch.path, "speech.wav"),
  );
  driver = await WebDriverSession.open(made.env);
  await waitFor(
    "the start button",
    async () => ((await driver!.execute<boolean>("return !!document.querySelector('.start-button')")) ? true : undefined),
    30000,
  );
  await driver.click(".overlay-tool");
  await waitFor("subtitle window", async () => (await ardenoWindows(display.name)).find((w) => w.role === "overlay" && w.visible));
  const mainHandle = await driver.windowHandle();
  const overlayHandle = await waitFor("its page", async () => (await driver!.windowHandles()).find((h) => h !== mainHandle));
  await driver.click('.source-picker [data-value="computer"]');
  await driver.execute(
    `const s = document.querySelectorAll('.language-picker select')[1]; s.value = 'es'; s.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await driver.click(".start-button");
  await waitFor(
    "listening",
    async () => ((await driver!.execute<boolean>("return !!document.querySelector('.status-chip.live')")) ? true : undefined),
    30000,
  );

  const mainWindow = (await ardenoWindows(display.name)).find((w) => w.role === "main")!;
  const measure = async (count = passes): Promise<Array<{ total: number; hop: number }>> => {
    const samples: Array<{ total: number; hop: number }> = [];
    for (let pass = 0; pass < count; pass++) {
      await driver!.execute(observe(".stage-card", false));
      await driver!.switchToWindow(overlayHandle);
      await driver!.execute(observe(".overlay-root", true));
      await driver!.switchToWindow(mainHandle);
      await pulse.play(wav);
      await sleep(3000);
      const main = await driver!.execute<Line[]>("return window.__lines");
      await driver!.switchToWindow(overlayHandle);
      const overlay = await driver!.execute<Line[]>("return window.__lines");
      await driver!.switchToWindow(mainHandle);
      samples.push(...latencies(main, overlay));
    }
    return samples;
  };
  const percentile = (values: number[], q: number) => {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  };

  const conditions = [
    { load: "quiet", minimised: false },
    { load: "quiet", minimised: true },
    { load: "both cores busy", minimised: false },
    { load: "both cores busy", minimised: true },
  ] as const;
  // The first captions of a run also load fonts and warm the pages up; they are not measured.
  await measure(1);
  console.log(`caption change to subtitle-window paint, p95 against ${BUDGET_MS} ms (and ${QUIET_TARGET_MS} ms when quiet):`);
  for (const condition of conditions) {
    const busy = condition.load === "quiet" ? [] : busyCores();
    try {
      if (condition.minimised) await xdotool(display.name, "windowminimize", "--sync", mainWindow.id);
      else await xdotool(display.name, "windowactivate", "--sync", mainWindow.id);
      const load = loadavg()[0]!.toFixed(2);
      const samples = await measure();
      if (samples.length === 0) throw new Error("no caption changes were seen in both windows");
      const totals = samples.map((s) => s.total);
      const at = (q: number) => percentile(totals, q);
      const p95 = at(0.95);
      const hop = percentile(
        samples.map((s) => s.hop),
        0.95,
      );
      const target = condition.load === "quiet" ? `, ratio to ${QUIET_TARGET_MS} ms ${(p95 / QUIET_TARGET_MS).toFixed(3)}` : "";
      console.log(
        `  ${condition.load}, main window ${condition.minimised ? "minimised" : "shown"} (load average ${load} at the start): ` +
          `${samples.length} samples, median ${at(0.5).toFixed(1)} ms, p95 ${p95.toFixed(1)} ms (until in the page ${hop.toFixed(1)} ms), ` +
          `max ${at(1).toFixed(1)} ms; ` +
          `ratio to budget ${(p95 / BUDGET_MS).toFixed(3)}${target}`,
      );
    } finally {
      for (const child of busy) child.kill();
    }
  }
} finally {
  await driver?.close();
  made.remove();
  await wm.stop();
  await Promise.all([display.stop(), pulse.stop(), service.close()]);
  scratch.remove();
}
