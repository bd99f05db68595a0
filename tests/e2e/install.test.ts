// scripts/install as a user runs it: the program laid out in ~/.local as a desktop app that opens
// ardeno: links, and --uninstall taking exactly that away again.
import { accessSync, constants, existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { repoRoot } from "./harness/program";
import { run, tempDir } from "./harness/process";

const cleanups: (() => void)[] = [];
afterEach(() => {
  for (const cleanup of cleanups.splice(0).reverse()) cleanup();
});

// What the install lays out under ~/.local.
const LAID_OUT = [
  "bin/ardeno",
  "share/applications/app.ardeno.desktop",
  "share/metainfo/app.ardeno.metainfo.xml",
  "share/icons/hicolor/scalable/apps/app.ardeno.svg",
  ...[16, 24, 32, 48, 64, 128, 256, 512].map((size) => `share/icons/hicolor/${size}x${size}/apps/app.ardeno.png`),
];

function userEnv(home: string): NodeJS.ProcessEnv {
  return {
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    // Only this user's folder and the system's, so nothing else answers for the scheme.
    XDG_DATA_DIRS: "/usr/share",
  };
}

describe("scripts/install", () => {
  it("installs for this user a desktop app with its icon that opens ardeno: links, and --uninstall removes it", async () => {
    const home = tempDir("ardeno-home-");
    cleanups.push(home.remove);
    const env = userEnv(home.path);
    const local = join(home.path, ".local");

    const installed = await run(join(repoRoot, "scripts/install"), [], { env, cwd: repoRoot });
    expect(installed.code, installed.output).toBe(0);
    for (const file of LAID_OUT) expect(existsSync(join(local, file)), file).toBe(true);
    accessSync(join(local, "bin/ardeno"), constants.X_OK);

    const entryPath = join(local, "share/applications/app.ardeno.desktop");
    const validated = await run("desktop-file-validate", [entryPath]);
    expect(validated.code, validated.output).toBe(0);
    const entry = readFileSync(entryPath, "utf8");
    expect(entry).toContain("Icon=app.ardeno\n");
    expect(entry).toContain("MimeType=x-scheme-handler/ardeno;\n");
    // gio writes its quotes in the locale's charset: fix one, whatever the runner's is.
    const handler = await run("gio", ["mime", "x-scheme-handler/ardeno"], { env: { ...env, LC_ALL: "C.UTF-8" } });
    expect(handler.output).toContain("Default application for “x-scheme-handler/ardeno”: app.ardeno.desktop");
    const metainfo = await run("appstreamcli", ["validate", "--no-net", join(local, "share/metainfo/app.ardeno.metainfo.xml")]);
    expect(metainfo.code, metainfo.output).toBe(0);

    const removed = await run(join(repoRoot, "scripts/install"), ["--uninstall"], { env, cwd: repoRoot });
    expect(removed.code, removed.output).toBe(0);
    for (const file of [...LAID_OUT, "share/ardeno/install-manifest.txt"]) expect(existsSync(join(local, file)), file).toBe(false);
    const again = await run(join(repoRoot, "scripts/install"), ["--uninstall"], { env, cwd: repoRoot });
    expect(again.code).toBe(1);
    expect(again.output).toContain("nothing installed");
  });
});
