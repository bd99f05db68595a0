// Tests of deep links and the logged link opener.
import { describe, expect, it } from "vitest";
import { HostError } from "../host/host-error";
import { createLinkOpener, isOpenLink } from "./links";

describe("deep links", () => {
  it.each([
    ["ardeno://open", true],
    ["ardeno:open", true],
    ["ardeno:///open", true],
    ["ardeno://open/", true],
    ["ardeno://settings", false],
    ["ardeno://OPEN", false],
    ["https://open", false],
    ["not a url", false],
  ])("%s is the program's open link: %s", (url, open) => {
    expect(isOpenLink(url)).toBe(open);
  });
});

describe("logged link opener", () => {
  it("logs a host refusal and a synchronous throw, and never fails", async () => {
    const lines: string[] = [];
    const opener = (fail: unknown) =>
      createLinkOpener(
        () => {
          if (fail instanceof TypeError) throw fail;
          return Promise.reject(fail);
        },
        (line) => lines.push(line),
      );
    expect(() => opener(new HostError("scheme not allowed"))("ms-settings:sound")).not.toThrow();
    expect(() => opener(new TypeError("bad url"))("x")).not.toThrow();
    await Promise.resolve();
    expect(lines).toEqual(["open url failed: TypeError: bad url", "open url failed: scheme not allowed"]);
  });
});
