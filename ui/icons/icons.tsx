// Monochrome icons on a 20×20 grid, drawn in the current text colour.
import type { JSX } from "preact";

export const ICON_NAMES = [
  "gear",
  "close",
  "record",
  "stop",
  "translate",
  "speaker",
  "window",
  "lock",
  "mic",
  "desktop",
  "arrowRight",
  "arrowsBothWays",
  "info",
  "warning",
  "error",
  "save",
  "copy",
] as const;

export type IconName = (typeof ICON_NAMES)[number];

const stroke = {
  fill: "none",
  stroke: "currentColor",
  "stroke-width": 1.5,
  "stroke-linecap": "round",
  "stroke-linejoin": "round",
} as const;

const SHAPES: Record<IconName, () => JSX.Element> = {
  gear: () => (
    <g {...stroke}>
      <path d="M8.6 2.5h2.8l.45 2.05a5.6 5.6 0 0 1 1.45.84l2-.64 1.4 2.42-1.55 1.42a5.6 5.6 0 0 1 0 1.68l1.55 1.42-1.4 2.42-2-.64a5.6 5.6 0 0 1-1.45.84l-.45 2.05H8.6l-.45-2.05a5.6 5.6 0 0 1-1.45-.84l-2 .64-1.4-2.42 1.55-1.42a5.6 5.6 0 0 1 0-1.68L3.3 7.17l1.4-2.42 2 .64a5.6 5.6 0 0 1 1.45-.84z" />
      <circle cx="10" cy="10" r="2.4" />
    </g>
  ),
  close: () => (
    <g {...stroke}>
      <path d="M5 5l10 10M15 5L5 15" />
    </g>
  ),
  record: () => (
    <g>
      <circle cx="10" cy="10" r="7" fill="none" stroke="currentColor" stroke-width="1.5" />
      <circle cx="10" cy="10" r="4" fill="currentColor" />
    </g>
  ),
  stop: () => <rect x="5" y="5" width="10" height="10" rx="2" fill="currentColor" />,
  translate: () => (
    <g {...stroke}>
      <path d="M2.5 4.5h8M6.5 3v1.5M4.5 4.5c.6 2.6 2.6 4.8 5 5.8M8.6 4.5c-.7 3-2.9 5.3-5.6 6.3" />
      <path d="M10.5 17l3-7.5 3 7.5M11.6 14.4h3.8" />
    </g>
  ),
  speaker: () => (
    <g {...stroke}>
      <path d="M3 7.8h2.6L9.5 4.5v11L5.6 12.2H3z" />
      <path d="M12.5 7.3a3.8 3.8 0 0 1 0 5.4M14.8 5a7 7 0 0 1 0 10" />
    </g>
  ),
  window: () => (
    <g {...stroke}>
      <rect x="2.5" y="3.5" width="15" height="13" rx="2" />
      <path d="M2.5 7h15" />
      <rect x="9.5" y="10.5" width="5.5" height="3.5" rx=".6" fill="currentColor" stroke="none" />
    </g>
  ),
  lock: () => (
    <g {...stroke}>
      <rect x="4" y="9" width="12" height="8.5" rx="1.5" />
      <path d="M6.75 9V6.5a3.25 3.25 0 0 1 6.5 0V9" />
    </g>
  ),
  mic: () => (
    <g {...stroke}>
      <rect x="7.25" y="2.5" width="5.5" height="9.5" rx="2.75" />
      <path d="M4.5 9.5a5.5 5.5 0 0 0 11 0M10 15v2.5M7.5 17.5h5" />
    </g>
  ),
  desktop: () => (
    <g {...stroke}>
      <rect x="2.5" y="3.5" width="15" height="10" rx="1.5" />
      <path d="M10 13.5v3M6.5 16.5h7" />
    </g>
  ),
  arrowRight: () => (
    <g {...stroke}>
      <path d="M3.5 10h13M11.5 5l5 5-5 5" />
    </g>
  ),
  arrowsBothWays: () => (
    <g {...stroke}>
      <path d="M3.5 7.5h13M13 4l3.5 3.5L13 11M16.5 12.5h-13M7 9l-3.5 3.5L7 16" />
    </g>
  ),
  info: () => (
    <g>
      <circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5" />
      <path d="M10 9v5" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
      <circle cx="10" cy="6.3" r="1" fill="currentColor" />
    </g>
  ),
  warning: () => (
    <g>
      <path d="M10 2.8l7.6 13.2H2.4z" fill="none" stroke="currentColor" stroke-width="1.5" stroke-linejoin="round" />
      <path d="M10 7.8v4" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
      <circle cx="10" cy="14" r="1" fill="currentColor" />
    </g>
  ),
  error: () => (
    <g>
      <circle cx="10" cy="10" r="7.25" fill="none" stroke="currentColor" stroke-width="1.5" />
      <path d="M7.4 7.4l5.2 5.2M12.6 7.4l-5.2 5.2" fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" />
    </g>
  ),
  save: () => (
    <g {...stroke}>
      <path d="M10 3v9M6.2 8.5L10 12.3l3.8-3.8" />
      <path d="M3.5 12.5v2.5a1.5 1.5 0 0 0 1.5 1.5h10a1.5 1.5 0 0 0 1.5-1.5v-2.5" />
    </g>
  ),
  copy: () => (
    <g {...stroke}>
      <rect x="7" y="6.5" width="9.5" height="11" rx="1.5" />
      <path d="M13 6.5V4a1.5 1.5 0 0 0-1.5-1.5h-6.5A1.5 1.5 0 0 0 3.5 4v9a1.5 1.5 0 0 0 1.5 1.5H7" />
    </g>
  ),
};

export interface IconProps {
  name: IconName;
  /** Announced as an image with this label; without one the icon is hidden from assistive technology. */
  label?: string;
  size?: number;
  class?: string;
}

export function Icon({ name, label, size = 20, class: className }: IconProps): JSX.Element {
  const a11y = label ? { role: "img" as const, "aria-label": label } : { "aria-hidden": "true" as const, focusable: "false" };
  return (
    <svg
      class={className ? `icon icon-${name} ${className}` : `icon icon-${name}`}
      width={size}
      height={size}
      viewBox="0 0 20 20"
      {...a11y}
    >
      {SHAPES[name]()}
    </svg>
  );
}
