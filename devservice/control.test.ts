// Tests of the devservice's control API and its command line.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { dirname, join } from "node:path";
import { WebSocket } from "ws";
import { describe, expect, it } from "vitest";
import { control } from "./testing/client.js";
import { useDevservice } from "./testing/fixture.js";

// The read-back as the test looks at it; the assertions check the shape.
interface DevState {
  faults: { stt: unknown[]; keys: unknown[]; tts: unknown[] };
  keyConfig: { maxSessionSeconds: number | null };
  scenario: { name: string; position: number };
}

const dev = useDevservice();

async function controlStatus(path: string, body: unknown, method = "POST"): Promise<number> {
  const res = await fetch(`${dev.url}/control/${path}`, {
    method,
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(body),
  });
  await res.text();
  return res.status;
}

describe("control API", () => {
  it.each([
    ["stt/faults", { kind: "explode" }],
    ["stt/faults", { kind: "close", code: 1006 }],
    ["stt/faults", { kind: "close", code: 2000 }],
    ["stt/faults", { kind: "lease" }],
    ["stt/faults", { kind: "drop", scope: "sometimes" }],
    ["stt/faults", { kind: "drop", afterAudioMs: -5 }],
    ["keys/faults", { status: 99 }],
    ["keys/faults", { preset: "teapot" }],
    ["keys/faults", {}],
    ["tts/faults", { kind: "lease" }],
    ["updates", { mode: "sometimes" }],
    ["scenario", { name: "no-such-scenario" }],
    ["keys/config", { maxSessionSeconds: 0 }],
  ])("refuses %s %j with 400", async (path, body) => {
    expect(await controlStatus(path, body)).toBe(400);
  });

  it("refuses a body that is not a JSON object, and answers unknown routes with 404", async () => {
    const res = await fetch(`${dev.url}/control/stt/faults`, { method: "POST", body: "[1]" });
    expect(res.status).toBe(400);
    expect(await controlStatus("nothing/here", {})).toBe(404);
  });

  it("shows armed faults and configuration in the state, and reset clears them", async () => {
    await control(dev.url, "stt/faults", { kind: "drop", scope: "next", count: 2, afterSpeechMs: 500 });
    await control(dev.url, "keys/faults", { preset: "rate_limited", scope: "all" });
    await control(dev.url, "keys/config", { maxSessionSeconds: 30 });
    await control(dev.url, "scenario", { name: "conversation", position: 2 });
    const state = (await control(dev.url, "state", undefined, "GET")) as DevState;
    expect(state.faults.stt).toEqual([{ fault: { kind: "drop", afterSpeechMs: 500 }, remaining: 2 }]);
    expect(state.faults.keys).toEqual([{ fault: expect.objectContaining({ status: 429 }), remaining: null }]);
    expect(state.keyConfig.maxSessionSeconds).toBe(30);
    expect(state.scenario).toEqual({ name: "conversation", position: 2 });

    await control(dev.url, "reset");
    const after = (await control(dev.url, "state", undefined, "GET")) as DevState;
    expect(after.faults).toEqual({ stt: [], keys: [], tts: [] });
    expect(after.keyConfig.maxSessionSeconds).toBe(3600);
    expect(after.scenario).toEqual({ name: "demo-en", position: 0 });
  });

  it("lists the scenarios", async () => {
    const list = (await control(dev.url, "scenarios", undefined, "GET")) as {
      current: string;
      scenarios: { name: string; utterances: number }[];
    };
    expect(list.current).toBe("demo-en");
    expect(list.scenarios.map((s) => s.name).sort()).toEqual(["conversation", "demo-en", "zh-to-en"]);
  });

  it("refuses a socket on any other path", async () => {
    const ws = new WebSocket(`${dev.url.replace(/^http/, "ws")}/other-websocket`);
    const outcome = await new Promise<string>((resolve) => {
      ws.on("open", () => resolve("open"));
      ws.on("error", (e) => resolve(e.message));
    });
    expect(outcome).toMatch(/404/);
  });
});

describe("command line", () => {
  it("listens on the port of ARDENO_DEVSERVICE_PORT, prints one ready line, and ends on SIGTERM", async () => {
    const root = join(dirname(fileURLToPath(import.meta.url)), "..");
    const child = spawn(join(root, "node_modules", ".bin", "tsx"), ["devservice/main.ts", "--quiet", "--scenario", "zh-to-en"], {
      cwd: root,
      env: { ...process.env, ARDENO_DEVSERVICE_PORT: "0" },
      stdio: ["ignore", "pipe", "inherit"],
    });
    const exited = new Promise<number | null>((resolve) => child.on("exit", (code) => resolve(code)));
    try {
      const line = await new Promise<string>((resolve, reject) => {
        createInterface({ input: child.stdout! }).once("line", resolve);
        child.once("exit", () => reject(new Error("devservice ended before it was ready")));
      });
      const match = /^devservice listening on (http:\/\/127\.0\.0\.1:(\d+))$/.exec(line);
      expect(match).not.toBeNull();
      expect(Number(match![2])).toBeGreaterThan(0);
      const res = await fetch(`${match![1]}/control/scenarios`);
      expect(((await res.json()) as { current: string }).current).toBe("zh-to-en");
    } finally {
      child.kill("SIGTERM");
    }
    expect(await exited).toBe(0);
  });
});
