// Tests of the key combinations' written form.
import { describe, expect, it } from "vitest";
import { acceleratorOf, normaliseAccelerator } from "./shortcuts";

describe("key combinations", () => {
  it.each([
    ["Ctrl+Alt+Shift+S", "Ctrl+Alt+Shift+S"],
    ["shift+ALT+ctrl+s", "Ctrl+Alt+Shift+S"],
    ["Super+F12", "Super+F12"],
    ["Alt+7", "Alt+7"],
    ["Ctrl+F24", "Ctrl+F24"],
    ["Ctrl+F25", null],
    ["Shift+S", null],
    ["S", null],
    ["Ctrl+Alt", null],
    ["Ctrl+Ctrl+S", null],
    ["Ctrl+Hyper+S", null],
    ["Ctrl+Space", null],
    [42, null],
  ])("%j is written %j", (text, written) => {
    expect(normaliseAccelerator(text)).toBe(written);
  });

  const press = (code: string, mods: Partial<Record<"ctrlKey" | "altKey" | "shiftKey" | "metaKey", boolean>> = {}) => ({
    code,
    ctrlKey: false,
    altKey: false,
    shiftKey: false,
    metaKey: false,
    ...mods,
  });

  it.each([
    [press("KeyS", { ctrlKey: true, altKey: true, shiftKey: true }), "Ctrl+Alt+Shift+S"],
    // The physical key, whatever the layout or Shift makes of it.
    [press("Digit1", { ctrlKey: true, shiftKey: true }), "Ctrl+Shift+1"],
    [press("F5", { metaKey: true }), "Super+F5"],
    [press("KeyS", { shiftKey: true }), null],
    [press("ControlLeft", { ctrlKey: true }), null],
    [press("Enter", { ctrlKey: true }), null],
  ])("a press of %j gives %j", (event, written) => {
    expect(acceleratorOf(event)).toBe(written);
  });
});
