// Ardeno under test: its own runtime, data and config folders, so copies of different tests
// never meet, and service addresses pointed wherever the test says.
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { join, resolve } from "node:path";
import { start, tempDir, type Owned } from "./process";

export const repoRoot = resolve(import.meta.dirname, "../../..");
// ARDENO_E2E_EXECUTABLE runs the same tests against another build, such as a sanitizer build.
export const executable = process.env.ARDENO_E2E_EXECUTABLE ?? join(repoRoot, "build/ardeno");

export interface ProgramEnv {
  env: NodeJS.ProcessEnv;
  home: string;
  remove(): void;
}

export function programEnv(display: string, extra: NodeJS.ProcessEnv = {}): ProgramEnv {
  const home = tempDir("ardeno-e2e-");
  const runtime = join(home.path, "runtime");
  mkdirSync(runtime, { mode: 0o700 });
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    DISPLAY: display,
    HOME: home.path,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home.path, "data"),
    XDG_CONFIG_HOME: join(home.path, "config"),
    XDG_CACHE_HOME: join(home.path, "cache"),
    LANG: "en_US.UTF-8",
    LANGUAGE: "",
    LC_ALL: "",
    LC_MESSAGES: "",
    // No accessibility bus on a test display.
    NO_AT_BRIDGE: "1",
    ...extra,
  };
  return {
    env,
    home: home.path,
    remove() {
      killProcessesOfHome(home.path);
      home.remove();
    },
  };
}

// WebKitWebDriver starts the program outside the driver's process group, so whatever still
// runs with this test's HOME is ended here.
function killProcessesOfHome(home: string): void {
  const marker = `HOME=${home}\0`;
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
    try {
      if (readFileSync(`/proc/${entry}/environ`, "latin1").includes(marker)) process.kill(Number(entry), "SIGKILL");
    } catch {
      // gone already, or not ours to read
    }
  }
}

export function launch(env: NodeJS.ProcessEnv, args: string[] = []): Owned {
  return start(executable, args, { env });
}
