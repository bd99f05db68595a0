// The main window's preview mode in chromium: layout at the three window sizes, right to left for
// Arabic, the running demo, follow scrolling, reduced motion. Screenshots go to
// test-artifacts/pages/ for a person to look at.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Browser, Page } from "playwright-core";
import { ensureBuilt, launchChromium, openPage, screenshot, serveDist, type OpenedPage } from "./harness";

interface Box {
  name: string;
  x: number;
  y: number;
  width: number;
  height: number;
}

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
  for (const { blocked, errors } of pages) {
    expect(blocked, "requests that tried to leave the machine").toEqual([]);
    expect(errors, "page errors").toEqual([]);
  }
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

async function open(query: string, width: number, height: number, reducedMotion?: "reduce"): Promise<Page> {
  const result = await openPage(browser, server.origin, query, { width, height }, reducedMotion ? { reducedMotion } : {});
  opened.push(result);
  return result.page;
}

/** Boxes of the visible elements matching each selector, named by selector and index. */
function boxes(page: Page, selectors: string[]): Promise<Box[]> {
  return page.evaluate((list) => {
    const out: Box[] = [];
    for (const selector of list) {
      document.querySelectorAll(selector).forEach((el, i) => {
        const r = el.getBoundingClientRect();
        if (r.width > 0 && r.height > 0) out.push({ name: `${selector}#${i}`, x: r.x, y: r.y, width: r.width, height: r.height });
      });
    }
    return out;
  }, selectors);
}

function overlaps(a: Box, b: Box): boolean {
  const e = 0.5; // sub-pixel rounding
  return a.x + e < b.x + b.width && b.x + e < a.x + a.width && a.y + e < b.y + b.height && b.y + e < a.y + a.height;
}

function expectDisjointInside(list: Box[], width: number, height: number): void {
  for (const box of list) {
    expect(box.x, `${box.name} left edge`).toBeGreaterThanOrEqual(-0.5);
    expect(box.y, `${box.name} top edge`).toBeGreaterThanOrEqual(-0.5);
    expect(box.x + box.width, `${box.name} right edge`).toBeLessThanOrEqual(width + 0.5);
    expect(box.y + box.height, `${box.name} bottom edge`).toBeLessThanOrEqual(height + 0.5);
  }
  for (let i = 0; i < list.length; i++) {
    for (let j = i + 1; j < list.length; j++) {
      expect(overlaps(list[i]!, list[j]!), `${list[i]!.name} overlaps ${list[j]!.name}`).toBe(false);
    }
  }
}

const REGIONS = [".command-bar", ".notices", ".stage-card", ".action-bar"];
const CONTROLS = [
  ".source-picker [role=radio]",
  ".language-picker",
  ".language-arrow",
  ".settings-button",
  ".notice",
  ".tool",
  ".start-button",
];

describe.each([
  [960, 600],
  [640, 480],
  [520, 360],
])("at %i×%i", (width, height) => {
  it("regions and controls stay inside the window without overlapping, also with a notice and captions", async () => {
    const page = await open("?demo&notice=error", width, height);
    await page.waitForSelector(".row:not(.draft)", { timeout: 10_000 });
    const regions = await boxes(page, REGIONS);
    expect(regions.map((b) => b.name.split("#")[0])).toEqual(REGIONS);
    expectDisjointInside(regions, width, height);
    expectDisjointInside(await boxes(page, CONTROLS), width, height);
    const stage = regions.find((b) => b.name.startsWith(".stage-card"))!;
    expect(stage.height).toBeGreaterThan(80);

    const fit = await page.evaluate(() => ({
      scrollWidth: document.documentElement.scrollWidth,
      clipped: [...document.querySelectorAll<HTMLElement>("button")]
        .filter((b) => b.scrollWidth > b.clientWidth + 1)
        .map((b) => b.className),
    }));
    expect(fit.scrollWidth).toBeLessThanOrEqual(width);
    expect(fit.clipped).toEqual([]);
    await screenshot(page, `layout-${width}x${height}`);
  });

  it("follows the width rules: wrapping below 760 px, icon-only tools below 900 px, Start at least 120 px from 640 px", async () => {
    const page = await open("", width, height);
    const [radio] = await boxes(page, [".source-picker"]);
    const [settings] = await boxes(page, [".settings-button"]);
    const [pair] = await boxes(page, [".language-pair"]);
    const [start] = await boxes(page, [".start-button"]);
    if (width < 760) {
      expect(Math.abs(settings!.y + settings!.height / 2 - (radio!.y + radio!.height / 2))).toBeLessThan(2);
      expect(settings!.x + settings!.width).toBeGreaterThan(width - 12 - 1);
      expect(pair!.y).toBeGreaterThanOrEqual(radio!.y + radio!.height);
    } else {
      expect(Math.abs(pair!.y + pair!.height / 2 - (radio!.y + radio!.height / 2))).toBeLessThan(2);
    }
    const labelWidths = await page.$$eval(".tool .tool-label", (els) => els.map((el) => el.getBoundingClientRect().width));
    for (const w of labelWidths) {
      if (width < 900) expect(w).toBeLessThanOrEqual(1);
      else expect(w).toBeGreaterThan(10);
    }
    if (width >= 640) expect(start!.width).toBeGreaterThanOrEqual(120);
    expect(start!.height).toBe(36);
  });
});

describe("the status chip", () => {
  it("never has caption text drawn beside or under it once the captions have scrolled up", async () => {
    const page = await open("?demo", 520, 360);
    await page.waitForFunction(() => document.querySelectorAll(".row:not(.draft)").length >= 5, null, { timeout: 20_000 });
    // Scroll so that a caption line lies in the chip's band, and stay there (no longer following).
    await page.evaluate(() => {
      const stage = document.querySelector<HTMLElement>(".stage")!;
      const line = document.querySelectorAll<HTMLElement>(".row:not(.draft) .translation")[1]!;
      const top = line.getBoundingClientRect().top - stage.getBoundingClientRect().top + stage.scrollTop;
      stage.scrollTop = top - 20;
    });
    await page.waitForTimeout(300);
    const [chip] = await boxes(page, [".status-chip"]);
    const [stage] = await boxes(page, [".stage"]);
    const band = {
      x: Math.ceil(stage!.x),
      y: Math.ceil(stage!.y),
      width: Math.floor(stage!.width) - 20,
      height: Math.ceil(chip!.y + chip!.height - stage!.y) + 2,
    };
    const png = (await page.screenshot({ clip: band })).toString("base64");
    const chipBox = { left: chip!.x - band.x - 2, right: chip!.x + chip!.width - band.x + 2 };
    // Every pixel of the band outside the chip has the card's own colour (as at its start, left of the chip).
    const stray = await page.evaluate(
      async ({ png, chipBox }) => {
        const image = new Image();
        image.src = `data:image/png;base64,${png}`;
        await image.decode();
        const canvas = document.createElement("canvas");
        [canvas.width, canvas.height] = [image.width, image.height];
        const context = canvas.getContext("2d")!;
        context.drawImage(image, 0, 0);
        const { data } = context.getImageData(0, 0, image.width, image.height);
        const ratio = image.width / Math.round(image.width / devicePixelRatio);
        let count = 0;
        for (let y = 0; y < image.height; y++) {
          // Past the card's rounded corner.
          const ref = (y * image.width + Math.round(10 * ratio)) * 4;
          for (let x = Math.round(10 * ratio); x < image.width; x++) {
            const cssX = x / ratio;
            if (cssX >= chipBox.left && cssX <= chipBox.right) continue;
            const i = (y * image.width + x) * 4;
            if ([0, 1, 2].some((c) => Math.abs(data[i + c]! - data[ref + c]!) > 3)) count++;
          }
        }
        return count;
      },
      { png, chipBox },
    );
    await screenshot(page, "status-chip-scrolled");
    expect(stray, "pixels of caption text in the chip's band").toBe(0);
  });
});

describe("preview demo", () => {
  it("shows the idle window, then rows and a draft appear while live in 'both'", async () => {
    const page = await open("", 960, 600);
    expect(await page.textContent(".empty-hint")).toBe("Press Start Listening when you're ready.");
    expect(await page.$(".status-chip")).toBeNull();
    await screenshot(page, "main-idle");

    await page.click(".start-button");
    expect(await page.textContent(".status-chip")).toBe("Listening");
    expect(await page.textContent(".start-button")).toBe("Stop");
    await page.waitForFunction(() => document.querySelectorAll(".row:not(.draft)").length >= 3, null, { timeout: 15_000 });
    const lines = await page.$$eval(".row", (rows) =>
      rows.map((row) => ({
        cls: row.className,
        tag: row.querySelector(".lane-tag > span")?.textContent,
        original: row.querySelector(".original")?.textContent,
        translation: row.querySelector(".translation")?.textContent,
      })),
    );
    expect(lines.slice(0, 3).map((l) => [l.cls, l.tag])).toEqual([
      ["row lane-microphone", "Room"],
      ["row lane-system", "Computer"],
      ["row lane-microphone", "Room"],
    ]);
    expect(lines.at(-1)!.cls).toBe("row lane-system draft");
    expect(lines.every((l) => l.original && l.translation)).toBe(true);

    // The tag column is as wide as the widest tag, and tags sit on the first text line.
    const tags = await boxes(page, [".row .lane-tag"]);
    const texts = await boxes(page, [".row .row-text"]);
    expect(new Set(texts.map((t) => Math.round(t.x))).size).toBe(1);
    expect(new Set(tags.map((t) => Math.round(t.width))).size).toBe(1);
    for (let i = 0; i < tags.length; i++) expect(tags[i]!.y - texts[i]!.y).toBeLessThan(8);
    await screenshot(page, "main-live-both");

    await page.click(".start-button");
    expect(await page.$(".status-chip")).toBeNull();
    expect(await page.$(".row.draft")).toBeNull();
  });

  it("toggles the original line and cycles the text size", async () => {
    const page = await open("?demo", 960, 600);
    await page.waitForSelector(".row:not(.draft)", { timeout: 10_000 });
    const original = page.locator(".tool").nth(0);
    await original.click();
    expect(await page.$$(".row:not(.draft) .original")).toHaveLength(0);
    expect(await original.getAttribute("aria-pressed")).toBe("false");
    await original.click();
    expect((await page.$$(".row:not(.draft) .original")).length).toBeGreaterThan(0);

    const size = page.locator(".size-tool");
    const translationSize = () => page.$eval(".row .translation", (el) => getComputedStyle(el).fontSize);
    expect(await translationSize()).toBe("29px");
    await size.click();
    expect(await translationSize()).toBe("39px");
    expect(await size.getAttribute("title")).toBe("Text size: Small");
    await size.click();
    expect(await translationSize()).toBe("22px");
  });

  it("keeps the newest line in view until the user scrolls up, and follows again at the bottom", async () => {
    const page = await open("?demo", 520, 360);
    const area = page.locator(".stage");
    await page.waitForFunction(
      () => {
        const el = document.querySelector(".stage")!;
        return el.scrollHeight > el.clientHeight + 150;
      },
      null,
      { timeout: 30_000 },
    );
    const geometry = () =>
      area.evaluate((el) => ({
        top: el.scrollTop,
        gap: el.scrollHeight - el.scrollTop - el.clientHeight,
        rows: el.querySelectorAll(".row:not(.draft)").length,
      }));
    expect((await geometry()).gap).toBeLessThan(1);

    await area.evaluate((el) => el.scrollBy(0, -100));
    const away = await geometry();
    await page.waitForFunction((n) => document.querySelectorAll(".stage .row:not(.draft)").length > n, away.rows, { timeout: 5000 });
    expect((await geometry()).top).toBe(away.top);

    await area.evaluate((el) => el.scrollTo(0, el.scrollHeight - el.clientHeight - 30));
    const near = await geometry();
    await page.waitForFunction((n) => document.querySelectorAll(".stage .row:not(.draft)").length > n, near.rows, { timeout: 5000 });
    expect((await geometry()).gap).toBeLessThan(1);
  });

  it("shows an error notice as an alert with its detail, code and action", async () => {
    const page = await open("?notice=error", 960, 600);
    const notice = page.locator(".notice");
    expect(await notice.getAttribute("role")).toBe("alert");
    expect(await notice.locator(".notice-text").textContent()).toBe("Subtitles couldn’t reconnect. Please start again.");
    expect(await notice.locator(".notice-detail").textContent()).toBe("The speech service closed the connection.");
    expect(await notice.locator(".notice-code").evaluate((el) => getComputedStyle(el).fontFamily)).toMatch(/Mono|Consolas/);
    expect(await notice.locator(".notice-action").textContent()).toBe("Try again");
    await screenshot(page, "main-error-notice");
    await notice.locator(".notice-dismiss").click();
    expect(await page.$(".notice")).toBeNull();
  });

  it("pulses the read-aloud icon while speaking, unless reduced motion is asked for", async () => {
    const animation = (page: Page) => page.$eval(".tool.speaking .icon-speaker", (el) => getComputedStyle(el).animationName);
    expect(await animation(await open("?demo&read", 960, 600))).toBe("pulse");
    expect(await animation(await open("?demo&read", 960, 600, "reduce"))).toBe("none");
  });

  it("draws a 2 px white focus outline 1 px outside the focused control", async () => {
    const page = await open("", 960, 600);
    await page.keyboard.press("Tab");
    const outline = await page.evaluate(() => {
      const el = document.activeElement as HTMLElement;
      const s = getComputedStyle(el);
      return [el.getAttribute("role"), s.outlineStyle, s.outlineWidth, s.outlineColor, s.outlineOffset];
    });
    expect(outline).toEqual(["radio", "solid", "2px", "rgb(255, 255, 255)", "1px"]);
  });
});

describe("keyboard and screen readers", () => {
  interface Stop {
    what: string;
    name: string;
    outline: boolean;
  }

  /** Tabs until focus comes back round; every stop with its accessible name and whether a focus ring shows. */
  async function tabStops(page: Page): Promise<{ stops: Stop[]; unreached: string[] }> {
    const stops: Stop[] = [];
    const seen = new Set<string>();
    for (let i = 0; i < 150; i++) {
      await page.keyboard.press("Tab");
      const stop = await page.evaluate(() => {
        const el = document.activeElement as HTMLElement | null;
        if (!el || el === document.body) return null;
        el.dataset.tabStop ??= String(document.querySelectorAll("[data-tab-stop]").length);
        const labelled = el.getAttribute("aria-labelledby");
        const name =
          el.getAttribute("aria-label") ??
          (labelled
            ? labelled
                .split(" ")
                .map((id) => document.getElementById(id)?.textContent ?? "")
                .join(" ")
            : null) ??
          ((el as HTMLInputElement).labels?.[0]?.textContent || null) ??
          (el.textContent?.trim() || el.getAttribute("title") || "");
        const style = getComputedStyle(el);
        const outline = (style.outlineStyle !== "none" && parseFloat(style.outlineWidth) >= 1) || style.boxShadow !== "none";
        return { key: el.dataset.tabStop, what: `${el.tagName.toLowerCase()}.${el.className}`, name: name.trim(), outline };
      });
      if (!stop) continue;
      if (seen.has(stop.key)) break;
      seen.add(stop.key);
      stops.push({ what: stop.what, name: stop.name, outline: stop.outline });
    }
    // Controls a pointer can use that the keyboard never reached.
    const unreached = await page.evaluate(() =>
      // Behind an open modal dialog nothing is meant to be reached.
      [
        ...(document.querySelector("[aria-modal=true]") ?? document).querySelectorAll<HTMLElement>(
          "button, select, input, a[href], [role=radio], [role=switch], [tabindex]",
        ),
      ]
        .filter((el) => !el.dataset.tabStop && !(el as HTMLButtonElement).disabled && el.tabIndex >= 0)
        .filter((el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden")
        // One stop per radio group: arrow keys move within it.
        .filter((el) => !(el.getAttribute("role") === "radio" || (el as HTMLInputElement).type === "radio"))
        .map((el) => `${el.tagName.toLowerCase()}.${el.className}`),
    );
    return { stops, unreached };
  }

  it.each([
    ["the main window", ""],
    ["the settings sheet", "?settings"],
  ])("%s: every control is reached by Tab, shows a focus ring and has a name", async (_, query) => {
    const page = await open(query, 960, 600);
    await page.waitForTimeout(300);
    const { stops, unreached } = await tabStops(page);
    expect(stops.length).toBeGreaterThan(3);
    expect(
      stops.filter((s) => !s.name),
      "stops without a name",
    ).toEqual([]);
    expect(
      stops.filter((s) => !s.outline),
      "stops without a visible focus",
    ).toEqual([]);
    expect(unreached, "controls the keyboard cannot reach").toEqual([]);
  });

  it("announces finished rows politely only when asked, never drafts", async () => {
    const quiet = await open("?demo", 960, 600);
    await quiet.waitForSelector(".row:not(.draft)", { timeout: 10_000 });
    expect(await quiet.getAttribute("[role=log]", "aria-live")).toBe("off");
    const asked = await open("?demo&settings", 960, 600);
    await asked.click(".announce-captions");
    expect(await asked.getAttribute("[role=log]", "aria-live")).toBe("polite");
    await asked.waitForSelector(".row.draft", { timeout: 10_000 });
    const drafts = await asked.$$eval(".row.draft", (rows) => rows.map((r) => r.getAttribute("aria-live")));
    expect(drafts.length).toBeGreaterThan(0);
    expect(drafts.every((live) => live === "off")).toBe(true);
  });
});

describe("Arabic", () => {
  it("lays out right to left, mirrors the arrow, and keeps an English caption left to right", async () => {
    const page = await open("?lang=ar&demo", 960, 600);
    await page.waitForSelector(".row:not(.draft)", { timeout: 10_000 });
    expect(await page.getAttribute(".app", "dir")).toBe("rtl");
    expect(await page.getAttribute("html", "lang")).toBe("ar");
    const [room, computer] = await boxes(page, [".source-picker [role=radio]"]);
    expect(room!.x).toBeGreaterThan(computer!.x);
    const [sourcePicker] = await boxes(page, [".source-picker"]);
    const [settings] = await boxes(page, [".settings-button"]);
    expect(sourcePicker!.x).toBeGreaterThan(settings!.x);
    expect(await page.$eval(".language-arrow", (el) => getComputedStyle(el).transform)).toBe("matrix(-1, 0, 0, 1, 0, 0)");
    const [chip] = await boxes(page, [".status-chip"]);
    const [card] = await boxes(page, [".stage-card"]);
    expect(card!.x + card!.width - (chip!.x + chip!.width)).toBeCloseTo(14, 0);
    const directions = await page.$eval(".row:not(.draft) .original", (el) => [el.textContent, getComputedStyle(el).direction]);
    expect(directions[1]).toBe("ltr");
    const [start] = await boxes(page, [".start-button"]);
    const [tools] = await boxes(page, [".tools"]);
    expect(start!.x).toBeLessThan(tools!.x);
    await screenshot(page, "main-arabic");
  });
});
