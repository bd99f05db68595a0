// Tests of the icon set.
import { render } from "preact";
import { describe, expect, it } from "vitest";
import { ICON_NAMES, Icon } from "./icons";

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

  it("has sixteen distinct drawings", () => {
    expect(ICON_NAMES).toHaveLength(16);
    const drawings = new Set(ICON_NAMES.map((name) => draw(<Icon name={name} />).innerHTML));
    expect(drawings.size).toBe(16);
  });
});
