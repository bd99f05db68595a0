// The caption style as the style sheet's variables, for the caption card, the subtitle window and
// the preview in the settings.
import { cssColour, edgeColour, type CaptionFont, type CaptionStyle } from "../state/caption-style";

// The system's faces first where the design's own are missing; OpenDyslexic comes with the package.
const FONT_STACKS: Record<CaptionFont, string | null> = {
  sans: null, // the window's own faces
  serif: '"Noto Serif", "DejaVu Serif", "Liberation Serif", var(--font-cjk), serif',
  mono: "var(--font-mono)",
  dyslexic: '"OpenDyslexic", var(--font-display)',
};

/** The text shadow that draws the style's edge, or "none". */
export function edgeShadow(style: Pick<CaptionStyle, "edge" | "textColor">): string {
  const c = edgeColour(style.textColor);
  if (style.edge === "outline") {
    const steps = [
      [-1, -1],
      [1, -1],
      [-1, 1],
      [1, 1],
      [0, -2],
      [0, 2],
      [-2, 0],
      [2, 0],
    ];
    return steps.map(([x, y]) => `${x}px ${y}px 0 ${c}`).join(", ");
  }
  if (style.edge === "shadow") return `0 2px 4px ${c}, 0 0 2px ${c}`;
  return "none";
}

/** Custom properties for an element's `style`. */
export function captionStyleVars(style: CaptionStyle): Record<string, string> {
  const font = FONT_STACKS[style.font];
  return {
    "--caption-text": style.textColor,
    "--caption-bg": cssColour(style.backgroundColor, style.backgroundOpacity),
    "--caption-edge": edgeShadow(style),
    ...(font === null ? {} : { "--caption-font": font }),
  };
}
