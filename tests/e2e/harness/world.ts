// The world a whole-program test file runs in: an X display (with a window manager when asked),
// a private PulseAudio daemon and the devservice, started once for the file and the devservice
// reset before each test; the program opened on them, and whatever a test opened ended after it.
import { mkdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach } from "vitest";
import type { Devservice } from "../../../devservice/server";
import { startTestDevservice } from "../../../devservice/testing/fixture";
import { programEnv, repoRoot, type ProgramEnv } from "./program";
import { tempDir, type Owned } from "./process";
import { startPulse, type Pulse } from "./pulse";
import { control, openOn, rigEnv, type Cleanup, type Rig } from "./session";
import type { WebDriverSession } from "./webdriver";
import { startWindowManager, startXvfb, type Display } from "./x11";

/** Where the tests leave their screenshots for a person to look at. */
export const artifacts = join(repoRoot, "test-artifacts/e2e");

export interface Utterance {
  text: string;
  translations: Record<string, string>;
}

/** The utterances of the devservice's demo scenario, which the tests speak. */
export const demoUtterances: readonly Utterance[] = (
  JSON.parse(readFileSync(join(repoRoot, "devservice/scenarios/demo-en.json"), "utf8")) as { utterances: Utterance[] }
).utterances;

export interface WorldOptions {
  /** A prefix for the file's scratch folder. */
  name: string;
  /** The devservice's scenario; false for a world without the devservice. */
  devservice?: { scenario: string } | false;
  /** An EWMH window manager on the display, for tests of window stacking and focus. */
  windowManager?: boolean;
}

export interface World {
  readonly display: Display;
  readonly pulse: Pulse;
  /** The devservice; absent from a world started without it. */
  readonly service: Devservice;
  readonly rig: Rig;
  /** A folder for what the file's tests make; removed after the file. */
  readonly scratch: string;
  control(method: string, path: string, body?: unknown): Promise<unknown>;
  /** The program's environment in this world (plus `extra`); removed after the test. */
  programEnv(extra?: NodeJS.ProcessEnv): ProgramEnv;
  /** The environment with no ARDENO_* settings at all, as a newcomer starts the program; removed after the test. */
  outOfTheBoxEnv(): ProgramEnv;
  /** Opens the program, on `made` when given (to start it again with the same folders); ended after the test. */
  openProgram(made?: ProgramEnv): Promise<WebDriverSession>;
  /** Runs after the current test; the last added runs first. */
  afterTest(cleanup: Cleanup): void;
}

/** Starts the world before the file's tests and ends it after them; call at the top of a test file. */
export function useWorld(options: WorldOptions): World {
  const devservice = options.devservice ?? { scenario: "demo-en" };
  const scratch = tempDir(`ardeno-${options.name}-`);
  const cleanups: Cleanup[] = [];
  let started: { display: Display; pulse: Pulse; service: Devservice | null; wm: Owned | null } | null = null;
  const running = () => {
    if (!started) throw new Error("the world runs only during the file's tests");
    return started;
  };
  const service = () => {
    const found = running().service;
    if (!found) throw new Error("this world has no devservice");
    return found;
  };

  beforeAll(async () => {
    mkdirSync(artifacts, { recursive: true });
    const [display, pulse, service] = await Promise.all([
      startXvfb(),
      startPulse(),
      devservice ? startTestDevservice({ scenario: devservice.scenario }) : Promise.resolve(null),
    ]);
    started = { display, pulse, service, wm: null };
    if (options.windowManager) started.wm = await startWindowManager(display.name);
  });
  // Each test meets the devservice as it started: the scenario from its start, no faults armed.
  beforeEach(async () => {
    const service = running().service;
    if (service) await control(service, "POST", "/control/reset");
  });
  afterEach(async () => {
    for (const cleanup of cleanups.splice(0).reverse()) await cleanup();
  });
  afterAll(async () => {
    const ending = started;
    started = null;
    await ending?.wm?.stop();
    await Promise.all([ending?.display.stop(), ending?.pulse.stop(), ending?.service?.close()]);
    scratch.remove();
  });

  const world: World = {
    get display() {
      return running().display;
    },
    get pulse() {
      return running().pulse;
    },
    get service() {
      return service();
    },
    get rig() {
      return { display: running().display.name, pulse: running().pulse, service: service() };
    },
    scratch: scratch.path,
    control: (method, path, body) => control(service(), method, path, body),
    programEnv(extra = {}) {
      const { display, pulse, service } = running();
      const made = service
        ? rigEnv({ display: display.name, pulse, service }, extra)
        : programEnv(display.name, { ...pulse.sound, ...extra });
      cleanups.push(made.remove);
      return made;
    },
    outOfTheBoxEnv() {
      const { display, pulse } = running();
      const made = programEnv(display.name, pulse.sound);
      for (const name of Object.keys(made.env)) if (name.startsWith("ARDENO_")) delete made.env[name];
      cleanups.push(made.remove);
      return made;
    },
    openProgram: (made) => openOn(made ?? world.programEnv(), cleanups),
    afterTest: (cleanup) => void cleanups.push(cleanup),
  };
  return world;
}
