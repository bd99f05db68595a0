// How captions look in the main window and the subtitle window: the style record, its presets,
// its saved keys with their per-key fallbacks, and the contrast check behind the settings' hint.
import type { SettingsObject } from "../host/settings-storage";

/** Caption text size; "xlarge" is offered by the settings (the toolbar's button cycles the others). */
export type FontSize = "small" | "medium" | "large" | "xlarge";
export const FONT_SIZES: readonly FontSize[] = ["small", "medium", "large", "xlarge"];

export type CaptionFont = "sans" | "serif" | "mono" | "dyslexic";
export type CaptionEdge = "none" | "outline" | "shadow";
export type CaptionPreset = "default" | "highContrast" | "yellowOnBlack" | "large";

export const CAPTION_FONTS: readonly CaptionFont[] = ["sans", "serif", "mono", "dyslexic"];
export const CAPTION_EDGES: readonly CaptionEdge[] = ["none", "outline", "shadow"];
export const CAPTION_PRESETS: readonly CaptionPreset[] = ["default", "highContrast", "yellowOnBlack", "large"];
/** Lines the subtitle window shows, drafts included. */
export const OVERLAY_LINES = [1, 2, 3, 4] as const;
export type OverlayLines = (typeof OVERLAY_LINES)[number];

export interface CaptionStyle {
  readonly font: CaptionFont;
  /** "#rrggbb". */
  readonly textColor: string;
  /** "#rrggbb". */
  readonly backgroundColor: string;
  /** Whole percent, 0 (none) to 100 (solid). */
  readonly backgroundOpacity: number;
  readonly edge: CaptionEdge;
  readonly lines: OverlayLines;
}

export const DEFAULT_CAPTION_STYLE: CaptionStyle = {
  font: "sans",
  textColor: "#ffffff",
  backgroundColor: "#141414",
  backgroundOpacity: 80,
  edge: "none",
  lines: 3,
};

/** A preset sets the size and the whole style at once. */
export const PRESETS: Readonly<Record<CaptionPreset, { fontSize: FontSize; style: CaptionStyle }>> = {
  default: { fontSize: "medium", style: DEFAULT_CAPTION_STYLE },
  highContrast: {
    fontSize: "large",
    style: { ...DEFAULT_CAPTION_STYLE, backgroundColor: "#000000", backgroundOpacity: 100, edge: "outline" },
  },
  yellowOnBlack: {
    fontSize: "medium",
    style: { ...DEFAULT_CAPTION_STYLE, textColor: "#ffff00", backgroundColor: "#000000", backgroundOpacity: 100 },
  },
  large: {
    fontSize: "xlarge",
    style: { ...DEFAULT_CAPTION_STYLE, backgroundColor: "#000000", backgroundOpacity: 90, edge: "shadow", lines: 2 },
  },
};

/** The preset the size and style are exactly, or null for a style of the user's own. */
export function matchingPreset(fontSize: FontSize, style: CaptionStyle): CaptionPreset | null {
  return (
    CAPTION_PRESETS.find((name) => {
      const preset = PRESETS[name];
      return preset.fontSize === fontSize && sameStyle(preset.style, style);
    }) ?? null
  );
}

function sameStyle(a: CaptionStyle, b: CaptionStyle): boolean {
  return (Object.keys(a) as (keyof CaptionStyle)[]).every((key) => a[key] === b[key]);
}

/** The saved keys of the style, one per field. */
export interface CaptionStyleSettings {
  captionFont: CaptionFont;
  captionTextColor: string;
  captionBackgroundColor: string;
  captionBackgroundOpacity: number;
  captionEdge: CaptionEdge;
  overlayLines: OverlayLines;
}

const SETTINGS_KEY_OF: { readonly [F in keyof CaptionStyle]: keyof CaptionStyleSettings } = {
  font: "captionFont",
  textColor: "captionTextColor",
  backgroundColor: "captionBackgroundColor",
  backgroundOpacity: "captionBackgroundOpacity",
  edge: "captionEdge",
  lines: "overlayLines",
};

/** The saved keys of the fields a patch changes, and no others. */
export function styleSettingsPatch(patch: Partial<CaptionStyle>): Partial<CaptionStyleSettings> {
  const out: Record<string, unknown> = {};
  for (const [field, value] of Object.entries(patch)) {
    const key = SETTINGS_KEY_OF[field as keyof CaptionStyle];
    if (key !== undefined && value !== undefined) out[key] = value;
  }
  return out as Partial<CaptionStyleSettings>;
}

export function styleToSettings(style: CaptionStyle): CaptionStyleSettings {
  return styleSettingsPatch(style) as CaptionStyleSettings;
}

const HEX_COLOUR = /^#[0-9a-f]{6}$/;

/** A colour as the style keeps it ("#rrggbb", lower case), or null. */
export function validColour(value: unknown): string | null {
  if (typeof value !== "string") return null;
  const lower = value.toLowerCase();
  return HEX_COLOUR.test(lower) ? lower : null;
}

function oneOf<T>(value: unknown, allowed: readonly T[]): T | null {
  return allowed.includes(value as T) ? (value as T) : null;
}

/** The style from saved settings; every key falls back to the default on its own. */
export function styleFromSettings(settings: SettingsObject): CaptionStyle {
  const d = DEFAULT_CAPTION_STYLE;
  const opacity = settings.captionBackgroundOpacity;
  return {
    font: oneOf(settings.captionFont, CAPTION_FONTS) ?? d.font,
    textColor: validColour(settings.captionTextColor) ?? d.textColor,
    backgroundColor: validColour(settings.captionBackgroundColor) ?? d.backgroundColor,
    backgroundOpacity:
      Number.isInteger(opacity) && (opacity as number) >= 0 && (opacity as number) <= 100 ? (opacity as number) : d.backgroundOpacity,
    edge: oneOf(settings.captionEdge, CAPTION_EDGES) ?? d.edge,
    lines: oneOf(settings.overlayLines, OVERLAY_LINES) ?? d.lines,
  };
}

type Rgb = readonly [number, number, number];

function rgbOf(colour: string): Rgb {
  const n = Number.parseInt(colour.slice(1), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/** Relative luminance of an sRGB colour (0 black to 1 white), as WCAG defines it. */
export function luminance([r, g, b]: Rgb): number {
  const linear = (channel: number) => {
    const c = channel / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

/** WCAG contrast ratio of two colours, 1 to 21. */
export function contrastRatio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x) as [number, number];
  return (hi + 0.05) / (lo + 0.05);
}

function over(top: Rgb, alpha: number, below: Rgb): Rgb {
  return [0, 1, 2].map((i) => Math.round(top[i]! * alpha + below[i]! * (1 - alpha))) as unknown as Rgb;
}

/** WCAG AA for text of ordinary size (the original line is small). */
export const AA_CONTRAST = 4.5;

/**
 * The contrast between the text and its background, the worse of the background (at its opacity)
 * over black and over white: the subtitle window can lie over anything.
 */
export function styleContrast(style: Pick<CaptionStyle, "textColor" | "backgroundColor" | "backgroundOpacity">): number {
  const text = rgbOf(style.textColor);
  const background = rgbOf(style.backgroundColor);
  const alpha = style.backgroundOpacity / 100;
  const black: Rgb = [0, 0, 0];
  const white: Rgb = [255, 255, 255];
  return Math.min(contrastRatio(text, over(background, alpha, black)), contrastRatio(text, over(background, alpha, white)));
}

/** The colour of an outline or shadow: dark around light text, light around dark text. */
export function edgeColour(textColor: string): string {
  return luminance(rgbOf(textColor)) > 0.4 ? "#000000" : "#ffffff";
}

/** "#rrggbb" at a whole-percent opacity, as a CSS colour. */
export function cssColour(colour: string, opacityPercent: number): string {
  const [r, g, b] = rgbOf(colour);
  return `rgb(${r} ${g} ${b} / ${opacityPercent}%)`;
}
