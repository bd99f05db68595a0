// Tests of the icon set.
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { render } from "preact";
import { describe, expect, it } from "vitest";
import { NOTICE_LEVELS } from "../state/notices";
import { ICON_NAMES, Icon } from "./icons";

const UI = join(dirname(fileURLToPath(import.meta.url)), "..");

function draw(vnode: preact.ComponentChild): SVGSVGElement {
  const host = document.createElement("div");
  render(vnode, host);
  return host.querySelector("svg")!;
}

describe("icons", () => {
  it.each(ICON_NAMES)("%s is drawn on the 20×20 grid in the current colour", (name) => {
    const svg = draw(<Icon name={name} />);
    expect(svg.getAttribute("viewBox")).toBe("0 0 20 20");
    expect(svg.getAttribute("class")).toBe(`icon icon-${name}`);
    expect(svg.children.length).toBeGreaterThan(0);
    const paints = [...svg.querySelectorAll("*")].flatMap((el) => [el.getAttribute("fill"), el.getAttribute("stroke")]);
    expect(paints.filter((p) => p !== null && p !== "none" && p !== "currentColor")).toEqual([]);
  });

  it("is an image named by its label, or hidden from assistive technology without one", () => {
    const labelled = draw(<Icon name="warning" label="Warning" />);
    expect([labelled.getAttribute("role"), labelled.getAttribute("aria-label"), labelled.getAttribute("aria-hidden")]).toEqual([
      "img",
      "Warning",
      null,
    ]);
    const plain = draw(<Icon name="warning" />);
    expect([plain.getAttribute("role"), plain.getAttribute("aria-hidden")]).toEqual([null, "true"]);
  });

  it("draws each name differently", () => {
    const drawings = new Set(ICON_NAMES.map((name) => draw(<Icon name={name} />).innerHTML));
    expect(drawings.size).toBe(ICON_NAMES.length);
  });

  it("has no icon that no view shows", () => {
    // A view names its icons as literals; the notice view shows the notice's level.
    const viewFiles = ["views", "overlay"].flatMap((folder) =>
      readdirSync(join(UI, folder))
        .filter((name) => name.endsWith(".tsx") && !name.includes(".test."))
        .map((name) => join(UI, folder, name)),
    );
    const named = new Set<string>(NOTICE_LEVELS);
    for (const file of viewFiles) for (const [, name] of readFileSync(file, "utf8").matchAll(/"([A-Za-z]+)"/g)) named.add(name!);
    expect(ICON_NAMES.filter((name) => !named.has(name))).toEqual([]);
  });
});
