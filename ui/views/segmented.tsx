// A segmented control that behaves as a radio group: one tab stop, arrow keys move the choice.
import type { ComponentChildren, JSX } from "preact";

export interface SegmentedProps<T extends string> {
  values: readonly T[];
  value: T | null;
  onChoose(value: T): void;
  /** The segment's content. */
  render(value: T): ComponentChildren;
  class?: string;
  /** Names the group: a text, or the id of the element that holds one. */
  label?: string;
  labelledBy?: string;
}

export function Segmented<T extends string>(props: SegmentedProps<T>): JSX.Element {
  const { values, value, onChoose } = props;
  const focusable = value ?? values[0];

  const onKeyDown = (event: KeyboardEvent) => {
    const step = arrowStep(event);
    if (step === 0) return;
    event.preventDefault();
    const from = value === null ? 0 : values.indexOf(value);
    const next = values[(from + step + values.length) % values.length]!;
    onChoose(next);
    const group = event.currentTarget as HTMLElement;
    group.querySelector<HTMLElement>(`[data-value="${next}"]`)?.focus();
  };

  return (
    <div
      class={`segmented${props.class ? ` ${props.class}` : ""}`}
      role="radiogroup"
      aria-label={props.label}
      aria-labelledby={props.labelledBy}
      onKeyDown={onKeyDown}
    >
      {values.map((option) => (
        <button
          key={option}
          type="button"
          role="radio"
          class="segment"
          data-value={option}
          aria-checked={option === value ? "true" : "false"}
          tabIndex={option === focusable ? 0 : -1}
          onClick={() => onChoose(option)}
        >
          {props.render(option)}
        </button>
      ))}
    </div>
  );
}

/** +1 for the next radio in reading order, -1 for the previous, 0 for other keys. */
function arrowStep(event: KeyboardEvent): number {
  const target = event.currentTarget as HTMLElement | null;
  // The direction comes from the nearest element that sets one (the window's root does).
  const rtl = target?.closest("[dir]")?.getAttribute("dir") === "rtl";
  switch (event.key) {
    case "ArrowDown":
      return 1;
    case "ArrowUp":
      return -1;
    case "ArrowRight":
      return rtl ? -1 : 1;
    case "ArrowLeft":
      return rtl ? 1 : -1;
    default:
      return 0;
  }
}
