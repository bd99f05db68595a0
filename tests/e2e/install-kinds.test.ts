// Each way of getting Ardeno, installed into a scratch root as a user would get it: the package
// (dpkg-deb -x), the portable archive (unpacked) and scripts/install --prefix. Each copy, run with
// no ARDENO_* settings, captions English speech made by flite with Spanish translations from its
// own speech engine, and behaves as the kind its install marked it.
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, readlinkSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { createDevRelease } from "../../devservice/release";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { programEnv, repoRoot } from "./harness/program";
import { run, tempDir, waitFor } from "./harness/process";
import { startPulse, type Pulse } from "./harness/pulse";
import { chooseAndStart, finishedRowsOnceHeard, waitForStartButton, wordsHeard } from "./harness/session";
import { invokeScript, WebDriverSession } from "./harness/webdriver";
import { startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");
const sentences = ["the weather in paris is sunny", "this book is very interesting", "i would like a cup of coffee"];

interface Copy {
  kind: "package" | "portable" | "installed";
  /** What the install kind command answers for it. */
  installKind: string;
  root: string;
  /** What a user starts. */
  program: string;
  /** Its speech engine, which must be the one that runs. */
  engine: string;
}

let display: Display;
let pulse: Pulse;
let service: Devservice;
let publicKey: string;
let wav: string;
let deb: string;
let archive: string;
const copies: Copy[] = [];
const scratch = tempDir("ardeno-kinds-");

async function flite(): Promise<string> {
  const parts: string[] = [];
  for (const [i, text] of sentences.entries()) {
    const file = join(scratch.path, `s${i}.wav`);
    const made = await run("flite", ["-voice", "slt", "-t", text, "-o", file]);
    if (made.code !== 0) throw new Error(`flite: ${made.output}`);
    parts.push(file);
  }
  const pause = join(scratch.path, "pause.wav");
  await run("sox", ["-n", "-r", "16000", "-c", "1", "-b", "16", pause, "trim", "0", "1.2"]);
  const out = join(scratch.path, "speech.wav");
  const joined = await run("sox", [pause, ...parts.flatMap((p) => [p, pause]), out]);
  if (joined.code !== 0) throw new Error(`sox: ${joined.output}`);
  return out;
}

/** Each file under `dir` with its size and modification time, to see that nothing was written. */
function snapshot(dir: string): string[] {
  const out: string[] = [];
  const walk = (at: string) => {
    for (const name of readdirSync(at).sort()) {
      const path = join(at, name);
      const info = statSync(path);
      out.push(`${path.slice(dir.length)} ${info.size} ${info.mtimeMs}`);
      if (info.isDirectory()) walk(path);
    }
  };
  walk(dir);
  return out;
}

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  // One command builds both, as on a fresh machine (a development package: no ARDENO_* given).
  const env = { ...process.env };
  for (const name of Object.keys(env)) if (name.startsWith("ARDENO_")) delete env[name];
  const packaged = await run(join(repoRoot, "scripts/package"), [], { env, cwd: repoRoot });
  if (packaged.code !== 0) throw new Error(`scripts/package: ${packaged.output}`);
  const made = packaged.output.split("\n");
  deb = join(
    repoRoot,
    made.find((line) => line.endsWith(".deb"))!,
  );
  archive = join(
    repoRoot,
    made.find((line) => line.endsWith("-portable.tar.gz"))!,
  );

  const packageRoot = join(scratch.path, "package");
  execFileSync("dpkg-deb", ["-x", deb, packageRoot]);
  copies.push({
    kind: "package",
    installKind: "store",
    root: packageRoot,
    program: join(packageRoot, "usr/bin/ardeno"),
    engine: join(packageRoot, "usr/libexec/ardeno/ardeno-speech"),
  });
  const portableRoot = join(scratch.path, "portable");
  mkdirSync(portableRoot);
  execFileSync("tar", ["-xzf", archive, "-C", portableRoot]);
  const [top] = readdirSync(portableRoot);
  copies.push({
    kind: "portable",
    installKind: "portable",
    root: portableRoot,
    program: join(portableRoot, top!, "ardeno"),
    engine: join(portableRoot, top!, "libexec/ardeno/ardeno-speech"),
  });
  const installedRoot = join(scratch.path, "installed");
  const home = join(scratch.path, "home");
  const installed = await run(join(repoRoot, "scripts/install"), ["--prefix", installedRoot], {
    env: { ...env, HOME: home, XDG_DATA_HOME: join(home, ".local/share"), XDG_CONFIG_HOME: join(home, ".config") },
    cwd: repoRoot,
  });
  if (installed.code !== 0) throw new Error(`scripts/install: ${installed.output}`);
  const tree = join(installedRoot, "lib/ardeno", readlinkSync(join(installedRoot, "lib/ardeno/current")));
  copies.push({
    kind: "installed",
    installKind: "installed",
    root: installedRoot,
    program: join(installedRoot, "bin/ardeno"),
    engine: join(tree, "libexec/ardeno/ardeno-speech"),
  });

  const releaseDir = join(scratch.path, "release");
  mkdirSync(releaseDir);
  ({ publicKey } = await createDevRelease(releaseDir, {
    version: "0.6.0",
    files: [{ platform: "linux-x86_64", name: "Ardeno_0.6.0_x64-portable.tar.gz", bytes: readFileSync(archive) }],
  }));
  [display, pulse, service, wav] = await Promise.all([startXvfb(), startPulse(), startTestDevservice({ updatesDir: releaseDir }), flite()]);
}, 900000);

afterAll(async () => {
  await Promise.all([display?.stop(), pulse?.stop(), service?.close()]);
  scratch.remove();
});

/** Starts `copy` through WebKitWebDriver with exactly `settings` of the ARDENO_* kind. */
async function open(
  copy: Copy,
  settings: NodeJS.ProcessEnv = {},
): Promise<{ driver: WebDriverSession; home: string; close(): Promise<void> }> {
  const made = programEnv(display.name, pulse.sound);
  for (const name of Object.keys(made.env)) if (name.startsWith("ARDENO_")) delete made.env[name];
  Object.assign(made.env, settings);
  const driver = await WebDriverSession.open(made.env, [], true, copy.program);
  return {
    driver,
    home: made.home,
    async close() {
      await driver.close();
      made.remove();
    },
  };
}

/** The executables of the processes that run with this test's home. */
function executablesOfHome(home: string): string[] {
  const marker = `HOME=${home}\0`;
  const found: string[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(marker)) found.push(readlinkSync(`/proc/${entry}/exe`));
    } catch {
      // gone already, or not ours to read
    }
  }
  return found;
}

describe("the Debian package", () => {
  it("passes lintian without errors or warnings, and its desktop files validate", async () => {
    const checked = await run("lintian", [deb]);
    expect(checked.output.split("\n").filter((line) => /^[EW]: /.test(line))).toEqual([]);
    expect(checked.code, checked.output).toBe(0);
    const root = copies.find((c) => c.kind === "package")!.root;
    const entry = await run("desktop-file-validate", [join(root, "usr/share/applications/app.ardeno.desktop")]);
    expect(entry.code, entry.output).toBe(0);
    const metainfo = await run("appstreamcli", ["validate", "--no-net", join(root, "usr/share/metainfo/app.ardeno.metainfo.xml")]);
    expect(metainfo.code, metainfo.output).toBe(0);
    const fields = execFileSync("dpkg-deb", ["-f", deb, "Version", "Depends", "Recommends"], { encoding: "utf8" });
    expect(fields).toMatch(/^Version: 0\.5\.0~dev$/m);
    for (const needed of [
      "libpocketsphinx3",
      "pocketsphinx-en-us",
      "libespeak-ng1",
      "libcurl4",
      "gstreamer1.0-plugins-good",
      "gstreamer1.0-pulseaudio",
    ])
      expect(fields).toMatch(new RegExp(`^Depends: .*\\b${needed.replace(/\./g, "\\.")}\\b`, "m"));
    for (const pair of readFileSync(join(repoRoot, "scripts/lib/apertium-pairs"), "utf8")
      .split("\n")
      .filter((l) => /^[a-z]/.test(l)))
      expect(fields).toMatch(new RegExp(`^Recommends: .*\\b${pair}\\b`, "m"));
  }, 120000);
});

describe.each(["package", "portable", "installed"] as const)("the %s copy in a scratch root", (kind) => {
  const copy = () => copies.find((c) => c.kind === kind)!;

  it("captions English speech with Spanish translations from its own engine, with no settings at all", async () => {
    const before = snapshot(copy().root);
    const { driver, home, close } = await open(copy());
    try {
      const config = await driver.execute<{ speech_engine: string }>("return window.__ARDENO__.config");
      expect(config.speech_engine).toBe("local");
      expect(executablesOfHome(home)).toContain(copy().engine);
      await waitForStartButton(driver);
      await chooseAndStart(driver, "computer", "es");
      await pulse.play(wav);
      const rows = await finishedRowsOnceHeard(driver, "coffee");
      writeFileSync(join(artifacts, `install-kind-${kind}-captions.png`), await driver.screenshot());
      const original = rows
        .map((r) => r.original)
        .join(" ")
        .toLowerCase();
      expect(wordsHeard(sentences, original), original).toBeGreaterThanOrEqual(0.8);
      expect(
        rows
          .map((r) => r.translation)
          .join(" ")
          .toLowerCase(),
      ).toMatch(/libro|café|tiempo/);
    } finally {
      await close();
    }
    // Everything it keeps goes to the user's folders, nothing beside itself.
    expect(snapshot(copy().root)).toEqual(before);
  }, 180000);

  it("is the kind its install marked it, and its updates follow that kind", async () => {
    const { driver, close } = await open(copy(), {
      ARDENO_SERVICE_URL: service.url,
      ARDENO_UPDATE_URL: service.url,
      ARDENO_UPDATE_PUBKEY: publicKey,
    });
    try {
      const answer = await driver.executeAsync<{ ok: boolean; value: string }>(invokeScript("install_kind"));
      expect(answer).toEqual({ ok: true, value: copy().installKind });
      const [text, action] = {
        package: ["Ardeno 0.6.0 is out.", "Get the update"],
        portable: ["Ardeno 0.6.0 is out. This portable copy doesn’t update itself: download the new one.", "Download"],
        installed: ["Ardeno 0.6.0 is downloaded. Restart to finish updating; it takes a few seconds.", "Restart now"],
      }[kind];
      const notice = "document.querySelector('[data-notice-id=\"update\"]')";
      // The first check comes 15 s after start; the installed copy downloads before it says anything.
      await waitFor(
        `the notice "${text}"`,
        async () =>
          (await driver.execute<string | null>(`return ${notice}?.querySelector('.notice-text')?.textContent ?? null`)) === text
            ? true
            : undefined,
        60000,
        250,
      );
      expect(await driver.execute<string | null>(`return ${notice}?.querySelector('.notice-action')?.textContent ?? null`)).toBe(action);
      writeFileSync(join(artifacts, `install-kind-${kind}-update.png`), await driver.screenshot());
    } finally {
      await close();
    }
  }, 180000);
});

describe("a copy that lacks a Debian package", () => {
  it("the portable launcher names the missing library's package instead of failing in the loader", async () => {
    const portable = copies.find((c) => c.kind === "portable")!;
    const tree = join(portable.program, "..");
    const list = join(tree, "share/ardeno/libraries");
    const original = readFileSync(list, "utf8");
    writeFileSync(list, `${original}/usr/lib/x86_64-linux-gnu/libardeno-gone.so.7 libardeno-gone7\n`);
    try {
      const started = await run(portable.program, [], { env: { ...process.env, DISPLAY: display.name } });
      expect(started.code).toBe(1);
      expect(started.output).toContain("Ardeno needs Debian packages that are not installed: libardeno-gone7.");
      expect(started.output).toContain("sudo apt install libardeno-gone7");
    } finally {
      writeFileSync(list, original);
    }
  });

  it("says which package its speech engine lacks, and captions online instead", async () => {
    const { driver, close } = await open(
      copies.find((c) => c.kind === "portable")!,
      { ARDENO_SPEECH_MODEL_DIR: "/nonexistent/en-us" },
    );
    try {
      const text = await waitFor("the notice", () =>
        driver
          .execute<string | null>("return document.querySelector('[data-notice-id=\"offlineSpeech\"] .notice-text')?.textContent ?? null")
          .then((t) => t ?? undefined),
      );
      expect(text).toBe(
        "Offline captions need the pocketsphinx-en-us package, which isn’t installed. Install it, then start Ardeno again.",
      );
      expect((await driver.execute<{ speech_engine: string }>("return window.__ARDENO__.config")).speech_engine).toBe("online");
      writeFileSync(join(artifacts, "install-kind-missing-model.png"), await driver.screenshot());
    } finally {
      await close();
    }
  }, 120000);
});
