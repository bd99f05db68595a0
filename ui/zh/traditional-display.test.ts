// Tests of the Traditional Chinese display: s2tw followed by the Taiwan phrase overrides.
import { beforeAll, describe, expect, it } from "vitest";
import { captionDraftFrom } from "../engine/rows";
import { phraseOverrides } from "./phrase-overrides";
import { loadTraditionalDisplay, toTraditionalDisplay, type TextConversion } from "./traditional-display";

let display: TextConversion;
beforeAll(async () => {
  display = await loadTraditionalDisplay();
});

describe("Traditional Chinese display", () => {
  it.each([
    ["软件和数据库", "軟體和資料庫"],
    // Pair 1 goes first and pair 2 (智能手機) then no longer matches.
    ["人工智能手机", "人工智慧手機"],
    ["智能手机", "智慧型手機"],
    // Pair 21 (信息) comes before pair 22 (短信).
    ["短信息", "短訊息"],
    ["发短信", "發簡訊"],
    ["数据库里的数据", "資料庫裡的資料"],
    ["打印机", "印表機"],
    // Longer pairs first, then each pair left to right without overlaps.
    ["打印打印机", "列印印表機"],
    ["用户点击链接下载视频和音频", "使用者點選連結下載影片和音訊"],
    ["坐地铁去幼儿园", "坐捷運去幼稚園"],
    ["后来他们走了", "後來他們走了"],
    ["iPhone 智能手机 2025", "iPhone 智慧型手機 2025"],
    ["Room 101, 9:30 a.m.", "Room 101, 9:30 a.m."],
  ])("%s is shown as %s", (text, expected) => {
    expect(display(text)).toBe(expected);
  });

  it("leaves text without ideographs to itself, without asking OpenCC", () => {
    const asked: string[] = [];
    const s2tw = (text: string) => (asked.push(text), text.replaceAll("a", "b"));
    for (const text of ["", "Hello, world 42", "ひらがなとカタカナ", "한국어"]) expect(toTraditionalDisplay(text, s2tw)).toBe(text);
    expect(asked).toEqual([]);
    expect(toTraditionalDisplay("a 漢", s2tw)).toBe("b 漢");
    expect(asked).toEqual(["a 漢"]);
  });

  it("applies the overrides to OpenCC's output, each pair to the result of the ones before", () => {
    const unchanged = (text: string) => text;
    expect(toTraditionalDisplay("數據庫和數據", unchanged)).toBe("資料庫和資料");
    expect(toTraditionalDisplay("数据库", unchanged)).toBe("数据库");
    // 人工智能 is replaced first, so 智能手機 no longer matches inside it.
    expect(toTraditionalDisplay("人工智能手機和摩托車", unchanged)).toBe("人工智慧手機和機車");
  });

  it("orders the overrides longer sources first and keeps the table order among equals", () => {
    const lengths = phraseOverrides.map(([source]) => [...source].length);
    expect(lengths).toEqual([...lengths].sort((a, b) => b - a));
    const sources = phraseOverrides.map(([source]) => source);
    expect(sources.slice(0, 3)).toEqual(["人工智能", "智能手機", "數據庫"]);
    expect(sources.indexOf("信息")).toBeLessThan(sources.indexOf("短信"));
    expect(sources.indexOf("軟件")).toBe(lengths.indexOf(2));
    expect(sources.at(-1)).toBe("空調");
  });

  it("converts a draft's stable part and tail separately, so a phrase across them is split", () => {
    const draft = { finalizedOriginal: " print", provisionalOriginal: "er", finalizedTranslation: "打", provisionalTranslation: "印机" };
    expect(captionDraftFrom("microphone", draft, display)).toEqual({
      lane: "microphone",
      originalStable: " print",
      originalTail: "er",
      translationStable: "打",
      translationTail: "印機",
    });
  });
});
