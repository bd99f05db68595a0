// Tests of the diagnostics log.
import { describe, expect, it } from "vitest";
import { DiagnosticsLog } from "./diagnostics-log";

describe("DiagnosticsLog", () => {
  it("stamps each line with the ISO UTC time in milliseconds and a space", () => {
    let now = Date.UTC(2025, 0, 31, 9, 5, 7, 123);
    const log = new DiagnosticsLog(() => now);
    log.log("first");
    now += 1;
    log.log("[microphone] capture microphone");
    expect(log.lines()).toEqual(["2025-01-31T09:05:07.123Z first", "2025-01-31T09:05:07.124Z [microphone] capture microphone"]);
  });

  it("keeps exactly the last 400 lines: the 401st drops the first", () => {
    const log = new DiagnosticsLog(() => 0);
    for (let i = 1; i <= 401; i++) log.log(`line ${i}`);
    const lines = log.lines();
    expect(lines).toHaveLength(400);
    expect(lines[0]).toMatch(/ line 2$/);
    expect(lines[399]).toMatch(/ line 401$/);
    const text = log.text();
    expect(text.split("\n")).toHaveLength(400);
    expect(text.endsWith("line 401")).toBe(true);
  });

  it("hands out copies, so callers cannot change the log", () => {
    const log = new DiagnosticsLog(() => 0);
    log.log("a");
    (log.lines() as string[]).push("b");
    expect(log.lines()).toHaveLength(1);
    expect(new DiagnosticsLog(() => 0).text()).toBe("");
  });
});
