// What a mouse press on the subtitle window does: move it, resize it from a border, or nothing.
import type { WindowEdge } from "../host/native";

/** A press this close to the window's border resizes instead of moving. */
export const RESIZE_BORDER_PX = 8;
/**
 * The grab starts once the pressed mouse has moved this far: a window manager that takes the
 * pointer on the press itself would swallow the second click of a double click.
 */
export const GRAB_AFTER_PX = 3;

/** True once the pointer has moved far enough from the press to start its grab. */
export function grabDue(from: { x: number; y: number }, to: { x: number; y: number }): boolean {
  return Math.abs(to.x - from.x) >= GRAB_AFTER_PX || Math.abs(to.y - from.y) >= GRAB_AFTER_PX;
}

export type PressIntent = { kind: "drag" } | { kind: "resize"; edge: WindowEdge } | { kind: "none" };

/** The border under the point (x, y) of a width × height window, or null inside. */
export function edgeAt(x: number, y: number, width: number, height: number, border = RESIZE_BORDER_PX): WindowEdge | null {
  const vertical = y < border ? "n" : y >= height - border ? "s" : "";
  const horizontal = x < border ? "w" : x >= width - border ? "e" : "";
  const edge = vertical + horizontal;
  return edge === "" ? null : (edge as WindowEdge);
}

export interface Press {
  /** DOM numbering: 0 primary. */
  button: number;
  /** 1 for the first press of a sequence, 2 for the second of a double click... */
  detail: number;
  x: number;
  y: number;
}

/** Only the first press of the primary button grabs the window; the second of a double click closes it. */
export function pressIntent(press: Press, width: number, height: number): PressIntent {
  if (press.button !== 0 || press.detail !== 1) return { kind: "none" };
  const edge = edgeAt(press.x, press.y, width, height);
  return edge ? { kind: "resize", edge } : { kind: "drag" };
}

const CURSORS: Record<WindowEdge, string> = {
  n: "ns-resize",
  s: "ns-resize",
  e: "ew-resize",
  w: "ew-resize",
  ne: "nesw-resize",
  sw: "nesw-resize",
  nw: "nwse-resize",
  se: "nwse-resize",
};

/** The cursor that tells what a press at (x, y) would do; null for the default grab cursor. */
export function cursorAt(x: number, y: number, width: number, height: number): string | null {
  const edge = edgeAt(x, y, width, height);
  return edge ? CURSORS[edge] : null;
}
