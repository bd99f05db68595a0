// Updates with the real program: a copy laid out by scripts/install downloads the signed archive
// of a newer version into a version folder of its own, switches to it and starts it; an archive
// that fails verification, or a genuine file signed for no particular version and offered as
// newer, is refused with a notice and nothing changes; a new version that does not start leaves
// the old one running as the only copy; a build-tree copy does not check.
import { chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, readlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { createDevKey, signRelease } from "../../devservice/release";
import type { Devservice } from "../../devservice/server";
import { startTestDevservice } from "../../devservice/testing/fixture";
import { executable, programEnv, repoRoot } from "./harness/program";
import { run, sleep, start, tempDir, waitFor } from "./harness/process";
import { WebDriverSession } from "./harness/webdriver";
import { ardenoWindows, screenshot, startXvfb, type Display } from "./harness/x11";

const artifacts = join(repoRoot, "test-artifacts/e2e");
const ARCHIVE = "Ardeno_0.6.0_x64-portable.tar.gz";
// Stands in for the next version's program: records its arguments in its own tree and tells
// the old copy that it is up, as a real new version does once its window shows.
const NEXT_PROGRAM =
  '#!/bin/sh\nhere=$(dirname "$(readlink -f "$0")")\n' +
  'printf \'%s\\n\' "$@" > "$here/../started.tmp" && mv "$here/../started.tmp" "$here/../started"\n' +
  "printf 'ready\\n' > \"/proc/self/fd/$ARDENO_HANDOFF_READY_FD\"\n";
// A next version that cannot start.
const BROKEN_PROGRAM = "#!/bin/sh\nexit 3\n";

let display: Display;
let service: Devservice;
let publicKey: string;
const scratch = tempDir("ardeno-updates-");
const releases = {
  good: join(scratch.path, "release-good"),
  tampered: join(scratch.path, "release-tampered"),
  unversioned: join(scratch.path, "release-unversioned"),
  broken: join(scratch.path, "release-broken"),
};
const cleanups: (() => Promise<void> | void)[] = [];

/** The portable archive of a version whose program is `program`. */
async function archive(version: string, program: string): Promise<Buffer> {
  const source = join(scratch.path, `source-${version}-${Math.random().toString(36).slice(2)}`);
  const tree = join(source, `Ardeno-${version}`);
  for (const dir of ["bin", "libexec/ardeno", "share/ardeno"]) mkdirSync(join(tree, dir), { recursive: true });
  writeFileSync(join(tree, "bin/ardeno"), program, { mode: 0o755 });
  writeFileSync(join(tree, "libexec/ardeno/ardeno-speech"), `#!/bin/sh\necho ${version}\n`, { mode: 0o755 });
  writeFileSync(join(tree, "share/ardeno/install-kind"), "portable\n");
  const file = join(source, "archive.tar.gz");
  const made = await run("tar", ["-czf", file, "-C", source, `Ardeno-${version}`]);
  if (made.code !== 0) throw new Error(`tar: ${made.output}`);
  return readFileSync(file);
}

beforeAll(async () => {
  mkdirSync(artifacts, { recursive: true });
  for (const dir of Object.values(releases)) mkdirSync(dir);
  const next = await archive("0.6.0", NEXT_PROGRAM);
  const file = { platform: "linux-x86_64", name: ARCHIVE };
  // One key signs every folder, as the program knows one key: each refusal below is about the
  // file or what its signature says.
  const key = await createDevKey();
  try {
    publicKey = key.publicKey;
    await signRelease(releases.good, { version: "0.6.0", files: [{ ...file, bytes: next }] }, key);
    await signRelease(releases.tampered, { version: "0.6.0", files: [{ ...file, bytes: next }] }, key);
    const tampered = Buffer.from(next);
    tampered[tampered.length - 20] = tampered[tampered.length - 20]! ^ 1;
    writeFileSync(join(releases.tampered, ARCHIVE), tampered);
    // A genuine build signed the way minisign signs by default, naming no version, offered as 9.9.9.
    await signRelease(
      releases.unversioned,
      { version: "9.9.9", files: [{ ...file, bytes: next, trustedComment: "timestamp:1700000000\tfile:ardeno\thashed" }] },
      key,
    );
    await signRelease(releases.broken, { version: "0.6.0", files: [{ ...file, bytes: await archive("0.6.0", BROKEN_PROGRAM) }] }, key);
  } finally {
    await key.remove();
  }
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
  prefix: string;
  versions: string;
  /** Runs the copy and writes its exit code beside it, so the test learns how it ended. */
  launcher: string;
}

/** The program as scripts/install lays it out for a user: a copy that updates itself. */
async function installedCopy(): Promise<InstalledCopy> {
  const home = tempDir("ardeno-installed-");
  cleanups.push(() => home.remove());
  const prefix = join(home.path, ".local");
  const env = { ...process.env, HOME: home.path, XDG_DATA_HOME: join(prefix, "share"), XDG_CONFIG_HOME: join(home.path, ".config") };
  const installed = await run(join(repoRoot, "scripts/install"), ["--prefix", prefix], { env, cwd: repoRoot });
  if (installed.code !== 0) throw new Error(`scripts/install: ${installed.output}`);
  const launcher = join(home.path, "launch");
  writeFileSync(
    launcher,
    `#!/bin/sh\nhere=$(dirname "$0")\nprintf '%s\\n' "$@" > "$here/launch-args"\n"${prefix}/bin/ardeno" "$@"\necho $? > "$here/exit-code"\n`,
  );
  chmodSync(launcher, 0o755);
  return { prefix, versions: join(prefix, "lib/ardeno"), launcher };
}

async function open(binary: string): Promise<{ driver: WebDriverSession; env: NodeJS.ProcessEnv }> {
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
  return { driver, env: made.env };
}

const updateNoticeText = "return document.querySelector('[data-notice-id=\"update\"] .notice-text')?.textContent ?? null";

/** The update notice once it starts with `beginning` (the first check comes 15 s after start). */
function updateNotice(driver: WebDriverSession, beginning: string): Promise<string> {
  return waitFor(
    `the update notice "${beginning}…"`,
    async () => {
      const text = await driver.execute<string | null>(updateNoticeText);
      return text?.startsWith(beginning) ? text : undefined;
    },
    60000,
    250,
  );
}

/** What a person sees on the test display, once the page has painted its last change. */
async function screen(name: string): Promise<void> {
  await sleep(3000);
  await screenshot(display.name, join(artifacts, name));
}

const REFUSED = "The update couldn’t be downloaded or didn’t pass verification. It tries again later, or check now.";

describe("a copy laid out by scripts/install", () => {
  it("downloads the signed archive into a version folder of its own, and Restart now switches to it with the same arguments", async () => {
    await useRelease(releases.good);
    const copy = await installedCopy();
    const { driver } = await open(copy.launcher);
    expect(await updateNotice(driver, "Ardeno 0.6.0 is downloaded")).toBe(
      "Ardeno 0.6.0 is downloaded. Restart to finish updating; it takes a few seconds.",
    );
    expect(await driver.execute("return document.querySelector('[data-notice-id=\"update\"] .notice-action')?.textContent")).toBe(
      "Restart now",
    );
    await screen("update-ready.png");
    expect(service.state.updateRequests.map((r) => [r.kind, r.path, r.status])).toEqual([
      ["check", "/linux/latest.json", 200],
      ["download", `/linux/files/${ARCHIVE}`, 200],
    ]);
    expect(service.state.updateRequests[0]?.query).toEqual({ v: "0.5.0", arch: "x86_64" });
    // Prepared beside the running version; nothing the program runs has changed yet.
    expect(readdirSync(copy.versions).sort()).toEqual(["0.5.0", "0.6.0", "current"]);
    expect(readlinkSync(join(copy.versions, "current"))).toBe("0.5.0");

    await driver.click('[data-notice-id="update"] .notice-action');
    const started = await waitFor("the new version started", () =>
      existsSync(join(copy.versions, "0.6.0/started")) ? readFileSync(join(copy.versions, "0.6.0/started"), "utf8") : undefined,
    );
    const home = join(copy.prefix, "..");
    expect(started).toBe(readFileSync(join(home, "launch-args"), "utf8"));
    expect(started.split("\n")).toContain("--automation");
    const exitCode = await waitFor("the old copy ended", () =>
      existsSync(join(home, "exit-code")) ? readFileSync(join(home, "exit-code"), "utf8").trim() : undefined,
    );
    expect(exitCode).toBe("0");
    expect(readlinkSync(join(copy.versions, "current"))).toBe("0.6.0");
    // The program and its engine came together, and the tree is marked as the install's.
    expect(readFileSync(join(copy.versions, "current/libexec/ardeno/ardeno-speech"), "utf8")).toContain("echo 0.6.0");
    expect(readFileSync(join(copy.versions, "current/share/ardeno/install-kind"), "utf8")).toBe("installed\n");
  });

  it.each([
    ["a download that does not match its signature", "tampered"],
    ["a genuine build signed for no particular version, offered as 9.9.9", "unversioned"],
  ] as const)("refuses %s with a notice and changes nothing", async (_name, release) => {
    await useRelease(releases[release]);
    const copy = await installedCopy();
    const { driver } = await open(copy.launcher);
    expect(await updateNotice(driver, "The update couldn’t")).toBe(REFUSED);
    await screen(`update-refused-${release}.png`);
    expect(service.state.updateRequests.map((r) => [r.kind, r.status])).toEqual([
      ["check", 200],
      ["download", 200],
    ]);
    await driver.click(".settings-button");
    expect(
      await waitFor("the update status", () =>
        driver.execute<string | null>("return document.querySelector('.update-status')?.textContent ?? null").then((t) => t ?? undefined),
      ),
    ).toBe(REFUSED);
    expect(readdirSync(copy.versions).sort()).toEqual(["0.5.0", "current"]);
    expect(readlinkSync(join(copy.versions, "current"))).toBe("0.5.0");
    expect(existsSync(join(copy.prefix, "..", "exit-code"))).toBe(false);
  });

  it("keeps running as the only copy when the new version does not start", async () => {
    await useRelease(releases.broken);
    const copy = await installedCopy();
    const { driver, env } = await open(copy.launcher);
    await updateNotice(driver, "Ardeno 0.6.0 is downloaded");
    await driver.click('[data-notice-id="update"] .notice-action');
    expect(await updateNotice(driver, "Ardeno 0.6.0 couldn’t")).toBe("Ardeno 0.6.0 couldn’t start installing. Try again.");
    expect(readlinkSync(join(copy.versions, "current"))).toBe("0.5.0");
    expect(existsSync(join(copy.prefix, "..", "exit-code"))).toBe(false);
    // A second start hands its arguments to the running copy and ends, as always.
    const second = start(join(copy.prefix, "bin/ardeno"), [], { env });
    cleanups.push(() => second.stop());
    expect(await Promise.race([second.exited, sleep(15000).then(() => "still running")])).toBe(0);
    expect((await ardenoWindows(display.name)).filter((w) => w.role === "main")).toHaveLength(1);
    await screen("update-new-version-failed.png");
  });
});

describe("a copy in the build tree", () => {
  it("says development builds don't check for updates, and offers no button", async () => {
    await useRelease(releases.good);
    const { driver } = await open(executable);
    await driver.click(".settings-button");
    expect(
      await waitFor("the update status", () =>
        driver.execute<string | null>("return document.querySelector('.update-status')?.textContent ?? null").then((t) => t ?? undefined),
      ),
    ).toBe("Development builds don’t check for updates.");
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
