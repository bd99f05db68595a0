import { describe, expect, it } from "vitest";
import { applyInstalledFaces } from "./faces";
import { connectNativeShell } from "./native";

function hostScope(init: Record<string, unknown>) {
  const sent: unknown[] = [];
  const scope = {
    __ARDENO__: {
      label: "main",
      languages: ["en-US"],
      os: {},
      app: { name: "Ardeno", version: "0.5.0", identifier: "app.ardeno.desktop", edition: "linux" },
      config: {},
      ...init,
    },
    webkit: {
      messageHandlers: {
        ardeno: {
          postMessage: (message: unknown) => {
            sent.push(message);
            return Promise.resolve(["ardeno:from-host"]);
          },
        },
      },
    },
  };
  return { scope, sent };
}

describe("the page's start record", () => {
  it.each([
    ["a start link", ["ardeno://open"], ["ardeno://open"]],
    ["no start link", null, null],
  ] as const)("answers the start links from the record with %s, without a command", async (_, links, expected) => {
    const { scope, sent } = hostScope({ start_links: links });
    expect(await connectNativeShell(scope).deepLinks.getCurrent()).toEqual(expected);
    expect(sent).toEqual([]);
  });

  it("asks the host for the start links when the record has none", async () => {
    const { scope, sent } = hostScope({});
    expect(await connectNativeShell(scope).deepLinks.getCurrent()).toEqual(["ardeno:from-host"]);
    expect(sent).toEqual([{ cmd: "shell_deep_links_current", args: {} }]);
  });

  it("carries the desktop's settings panels only when the host found them", () => {
    expect(connectNativeShell(hostScope({ settings_pages: { sound: true, microphone_privacy: false } }).scope).settingsPages).toEqual({
      sound: true,
      microphone_privacy: false,
    });
    expect(connectNativeShell(hostScope({}).scope).settingsPages).toBeUndefined();
  });

  // Only the host's word that none is installed drops them; not knowing keeps the full stacks.
  it.each([
    ["none installed", [], "absent"],
    ["one installed", ["Segoe UI"], undefined],
    ["not said", undefined, undefined],
  ] as const)("asks for the stand-in faces at once only when the host found %s", (_, faces, expected) => {
    const root = document.createElement("html");
    applyInstalledFaces(root, connectNativeShell(hostScope(faces === undefined ? {} : { installed_faces: faces }).scope));
    expect(root.dataset.windowsFaces).toBe(expected);
  });
});
