// The building blocks of the settings sheet: a section card with its title, a row of label and
// control, and a note.
import type { ComponentChildren, JSX } from "preact";

export function SettingsSection({ id, title, children }: { id: string; title: string; children: ComponentChildren }): JSX.Element {
  return (
    <section class={`settings-section ${id}-section`} aria-labelledby={`settings-${id}`}>
      <h3 id={`settings-${id}`}>{title}</h3>
      {children}
    </section>
  );
}

/** A label and its control at the end; `labelId` lets a group be named by the label. */
export function SettingsRow({ label, labelId, children }: { label: string; labelId: string; children: ComponentChildren }): JSX.Element {
  return (
    <div class="settings-row">
      <span class="settings-label" id={labelId}>
        {label}
      </span>
      <div class="settings-control">{children}</div>
    </div>
  );
}

export function SettingsNote({ children, error = false }: { children: ComponentChildren; error?: boolean }): JSX.Element {
  return <p class={error ? "settings-note settings-error" : "settings-note"}>{children}</p>;
}

/** A drop-down list in the sheet's look. */
export function SettingsSelect({
  labelledBy,
  value,
  title,
  wide = false,
  onChoose,
  onFocus,
  children,
}: {
  labelledBy: string;
  value: string;
  title?: string;
  wide?: boolean;
  onChoose(value: string): void;
  onFocus?(): void;
  children: ComponentChildren;
}): JSX.Element {
  return (
    <span class={wide ? "settings-select wide" : "settings-select"}>
      <select
        aria-labelledby={labelledBy}
        title={title}
        value={value}
        onChange={(event) => onChoose((event.currentTarget as HTMLSelectElement).value)}
        onFocus={onFocus}
      >
        {children}
      </select>
    </span>
  );
}
