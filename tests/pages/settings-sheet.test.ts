// The settings sheet's frame in chromium's preview mode: its place and size in wide and narrow
// windows, the backdrop that scrolls when the sheet is taller than the window, and row heights.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { ensureBuilt, launchChromium, openPage, screenshot, serveDist, type OpenedPage } from "./harness";

let browser: Browser;
let server: Awaited<ReturnType<typeof serveDist>>;
const opened: OpenedPage[] = [];

beforeAll(async () => {
  ensureBuilt();
  server = await serveDist();
  browser = await launchChromium();
});

afterEach(async () => {
  const pages = opened.splice(0);
  for (const { page } of pages) await page.context().close();
  for (const { errors } of pages) expect(errors, "page errors").toEqual([]);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(query: string, width: number, height: number): Promise<Page> {
  const result = await openPage(browser, server.origin, query, { width, height });
  opened.push(result);
  await result.page.waitForSelector(".sheet");
  return result.page;
}

interface Frame {
  sheet: { x: number; y: number; width: number };
  backdrop: { background: string; scrolls: boolean; onTop: boolean };
  radius: string;
  padding: string;
  title: string;
  sectionTitles: string[];
  sectionGaps: number[];
  shortestRow: number;
  note: string;
}

const readFrame = (page: Page) =>
  page.evaluate((): Frame => {
    const sheet = document.querySelector<HTMLElement>(".sheet")!;
    const backdrop = document.querySelector<HTMLElement>(".sheet-backdrop")!;
    const box = sheet.getBoundingClientRect();
    const style = getComputedStyle(sheet);
    const font = (el: Element) => {
      const s = getComputedStyle(el);
      return `${s.fontSize}/${s.fontWeight}`;
    };
    const sections = [...sheet.querySelectorAll(".settings-section")].map((s) => s.getBoundingClientRect());
    const note = getComputedStyle(sheet.querySelector(".settings-note")!);
    return {
      sheet: { x: box.x, y: box.y, width: box.width },
      backdrop: {
        background: getComputedStyle(backdrop).backgroundColor,
        scrolls: backdrop.scrollHeight > backdrop.clientHeight && getComputedStyle(backdrop).overflowY === "auto",
        // Over the action bar's corner too: above everything else in the window.
        onTop: document.elementFromPoint(4, window.innerHeight - 4) === backdrop,
      },
      radius: style.borderRadius,
      padding: style.padding,
      title: font(sheet.querySelector("h2")!),
      sectionTitles: [...sheet.querySelectorAll(".settings-section h3")].map(font),
      sectionGaps: sections.slice(1).map((r, i) => Math.round(r.top - sections[i]!.bottom)),
      shortestRow: Math.min(...[...sheet.querySelectorAll(".settings-row")].map((r) => r.getBoundingClientRect().height)),
      note: `${note.fontSize}/${note.lineHeight}`,
    };
  });

describe("settings sheet frame", () => {
  it.each([
    // The sheet is about 1540 px tall with every section: only a tall window holds it whole.
    [1200, 1800, 560, false],
    [560, 700, 528, true],
  ])("in a %i×%i window: %i px wide, centred 32 px from the top, backdrop scrolling: %s", async (width, height, sheetWidth, scrolls) => {
    const page = await open("?settings&mic=missing", width, height);
    const frame = await readFrame(page);
    expect(frame.sheet.width).toBe(sheetWidth);
    expect(frame.sheet.x).toBeCloseTo((width - sheetWidth) / 2, 0);
    expect(frame.sheet.y).toBe(32);
    expect(frame).toMatchObject({
      backdrop: { background: "rgba(0, 0, 0, 0.3)", scrolls, onTop: true },
      radius: "8px",
      padding: "4px 24px 24px",
      title: "20px/600",
      note: "12px/16px",
    });
    expect(new Set(frame.sectionTitles)).toEqual(new Set(["14px/600"]));
    expect(frame.sectionGaps.length).toBeGreaterThan(0);
    expect(new Set(frame.sectionGaps)).toEqual(new Set([8]));
    expect(frame.shortestRow).toBeGreaterThanOrEqual(40);
    await screenshot(page, `settings-${width}x${height}`);
  });
});
