// Updates with the real program: an installed copy replaces itself with a signed newer build from
// the devservice and starts it; a tampered download is refused; a build-tree copy does not check.
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { createDevRelease } from "../../devservice/release";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { executable, programEnv, repoRoot } from "./harness/program";
import { sleep, tempDir, waitFor } from "./harness/process";
import { WebDriverSession } from "./harness/webdriver";
import { ardenoWindows, screenshot, startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");
// Stands in for the next version: records that it was started, and with which arguments.
const NEXT_BUILD = Buffer.from(
  '#!/bin/sh\ndir=$(dirname "$0")\nprintf \'%s\\n\' "$@" > "$dir/started.tmp" && mv "$dir/started.tmp" "$dir/started-0.6.0"\n',
);

let display: Display;
let service: Devservice;
let publicKey: string;
const scratch = tempDir("ardeno-updates-");
const releases = { good: join(scratch.path, "release-good"), tampered: join(scratch.path, "release-tampered") };
const cleanups: (() => Promise<void> | void)[] = [];

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  for (const dir of Object.values(releases)) mkdirSync(dir);
  // Both folders are signed with one key; in the second, one bit of the file changes afterwards.
  const files = [{ platform: "linux-x86_64", name: "ardeno-0.6.0", bytes: NEXT_BUILD }];
  ({ publicKey } = await createDevRelease(releases.good, { version: "0.6.0", files }));
  copyFileSync(join(releases.good, "release.json"), join(releases.tampered, "release.json"));
  copyFileSync(join(releases.good, "ardeno-0.6.0.minisig"), join(releases.tampered, "ardeno-0.6.0.minisig"));
  const tampered = Buffer.from(NEXT_BUILD);
  tampered[tampered.length - 2] = tampered[tampered.length - 2]! ^ 1;
  writeFileSync(join(releases.tampered, "ardeno-0.6.0"), tampered);
  [display, service] = await Promise.all([startXvfb(), startTestDevservice({ updatesDir: releases.good })]);
});
afterAll(async () => {
  await Promise.all([display?.stop(), service?.close()]);
  scratch.remove();
});
afterEach(async () => {
  for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
});

async function useRelease(dir: string): Promise<void> {
  await fetch(`${service.url}/control/reset`, { method: "POST" });
  await fetch(`${service.url}/control/updates`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ dir }),
  });
}

interface InstalledCopy {
  folder: string;
  program: string;
  /** Runs the copy and writes its exit code beside it, so the test learns how it ended. */
  launcher: string;
}

/** The built executable copied into a writable folder: an installed copy that updates itself. */
function installedCopy(): InstalledCopy {
  const folder = tempDir("ardeno-installed-");
  cleanups.push(() => folder.remove());
  const bin = join(folder.path, "bin");
  mkdirSync(bin);
  const program = join(bin, "ardeno");
  copyFileSync(executable, program);
  chmodSync(program, 0o755);
  const launcher = join(folder.path, "launch");
  writeFileSync(
    launcher,
    '#!/bin/sh\nhere=$(dirname "$0")\nprintf \'%s\\n\' "$@" > "$here/launch-args"\n"$here/bin/ardeno" "$@"\necho $? > "$here/exit-code"\n',
  );
  chmodSync(launcher, 0o755);
  return { folder: folder.path, program, launcher };
}

async function open(binary: string): Promise<WebDriverSession> {
  const made = programEnv(display.name, {
    ARDENO_SERVICE_URL: service.url,
    ARDENO_UPDATE_URL: service.url,
    ARDENO_UPDATE_PUBKEY: publicKey,
  });
  cleanups.push(made.remove);
  const driver = await WebDriverSession.open(made.env, [], true, binary);
  cleanups.push(() => driver.close());
  await waitFor("the main window", async () =>
    (await driver.execute<boolean>("return !!document.querySelector('.settings-button')")) ? true : undefined,
  );
  await waitFor("the main window shown", async () =>
    (await ardenoWindows(display.name)).some((w) => w.role === "main" && w.visible) ? true : undefined,
  );
  return driver;
}

const updateNoticeText = "return document.querySelector('[data-notice-id=\"update\"] .notice-text')?.textContent ?? null";

/** What a person sees on the test display, once the page has painted its last change. */
async function screen(name: string): Promise<void> {
  await sleep(3000);
  await screenshot(display.name, join(artifacts, name));
}

async function updateStatus(driver: WebDriverSession): Promise<string | null> {
  return driver.execute<string | null>("return document.querySelector('.update-status')?.textContent ?? null");
}

describe("an installed copy", () => {
  it("downloads the signed update, and Restart now replaces the file and starts it with the same arguments", async () => {
    await useRelease(releases.good);
    const copy = installedCopy();
    const driver = await open(copy.launcher);
    // The first check comes 15 s after start.
    const ready = await waitFor(
      "the restart offer",
      async () => {
        const text = await driver.execute<string | null>(updateNoticeText);
        return text?.startsWith("Ardeno 0.6.0 is downloaded") ? text : undefined;
      },
      60000,
      250,
    );
    expect(ready).toBe("Ardeno 0.6.0 is downloaded. Restart to finish updating; it takes a few seconds.");
    expect(await driver.execute("return document.querySelector('[data-notice-id=\"update\"] .notice-action')?.textContent")).toBe(
      "Restart now",
    );
    await screen("update-ready.png");
    expect(service.state.updateRequests.map((r) => [r.kind, r.path, r.status])).toEqual([
      ["check", "/linux/latest.json", 200],
      ["download", "/linux/files/ardeno-0.6.0", 200],
    ]);
    expect(service.state.updateRequests[0]?.query).toEqual({ v: "0.5.0", arch: "x86_64" });

    await driver.click('[data-notice-id="update"] .notice-action');
    const started = await waitFor("the new version started", () =>
      existsSync(join(copy.folder, "bin/started-0.6.0")) ? readFileSync(join(copy.folder, "bin/started-0.6.0"), "utf8") : undefined,
    );
    expect(started).toBe(readFileSync(join(copy.folder, "launch-args"), "utf8"));
    expect(started.split("\n")).toContain("--automation");
    const exitCode = await waitFor("the old copy ended", () =>
      existsSync(join(copy.folder, "exit-code")) ? readFileSync(join(copy.folder, "exit-code"), "utf8").trim() : undefined,
    );
    expect(exitCode).toBe("0");
    expect(readFileSync(copy.program).equals(NEXT_BUILD)).toBe(true);
    expect(readdirSync(join(copy.folder, "bin")).sort()).toEqual(["ardeno", "started-0.6.0"]);
  });

  it("refuses a download that does not match its signature and keeps its own file", async () => {
    await useRelease(releases.tampered);
    const copy = installedCopy();
    const before = readFileSync(copy.program);
    const driver = await open(copy.launcher);
    await driver.click(".settings-button");
    const status = await waitFor(
      "the download failure",
      async () => {
        const text = await updateStatus(driver);
        return text?.startsWith("The update couldn’t be downloaded") ? text : undefined;
      },
      60000,
      250,
    );
    expect(status).toBe("The update couldn’t be downloaded or didn’t pass verification. It tries again later, or check now.");
    await screen("update-refused.png");
    expect(service.state.updateRequests.map((r) => [r.kind, r.status])).toEqual([
      ["check", 200],
      ["download", 200],
    ]);
    expect(await driver.execute(updateNoticeText)).toBeNull();
    expect(readFileSync(copy.program).equals(before)).toBe(true);
    expect(readdirSync(join(copy.folder, "bin"))).toEqual(["ardeno"]);
    expect(existsSync(join(copy.folder, "exit-code"))).toBe(false);
  });
});

describe("a copy in the build tree", () => {
  it("says development builds don't check for updates, and offers no button", async () => {
    await useRelease(releases.good);
    const driver = await open(executable);
    await driver.click(".settings-button");
    expect(await waitFor("the update status", () => updateStatus(driver).then((t) => t ?? undefined))).toBe(
      "Development builds don’t check for updates.",
    );
    expect(await driver.execute("return document.querySelector('.update-button')")).toBeNull();
    await screen("update-dev-build.png");
  });
});

describe("the built pages", () => {
  it("ship no catalogue text that names Windows or Microsoft", () => {
    const assets = join(repoRoot, "ui/dist/assets");
    const catalogues = readdirSync(assets).filter((name) => readFileSync(join(assets, name), "utf8").includes("update.version"));
    expect(catalogues.length).toBeGreaterThanOrEqual(19);
    const naming = readdirSync(assets).filter((name) => /Windows|Microsoft/.test(readFileSync(join(assets, name), "utf8")));
    expect(naming).toEqual([]);
  });
});
