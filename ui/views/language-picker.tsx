// A drop-down list of the 60 caption languages in their two groups.
import type { JSX } from "preact";
import { languageLabels } from "../i18n/language-labels";
import { CAPTION_LANGUAGE_GROUPS, type CaptionLanguage } from "../i18n/languages";
import { useContext } from "preact/hooks";
import { StartingContext, useI18n } from "./context";

export interface LanguagePickerProps {
  /** Names the list for assistive technology and starts its tooltip. */
  label: string;
  value: CaptionLanguage | null;
  /** An optional first option with the empty value. */
  first: { text: string; disabled: boolean } | null;
  onChoose(value: string): void;
  /** Marks the choices that work offline; null while the online service captions. */
  worksOffline?: ((code: string) => boolean) | null;
  /** Lists the other choices but does not let them be chosen. */
  onlyOffline?: boolean;
}

export function LanguagePicker({
  label,
  value,
  first,
  onChoose,
  worksOffline = null,
  onlyOffline = false,
}: LanguagePickerProps): JSX.Element {
  const { t, locale } = useI18n();
  const labels = languageLabels(locale);
  const chosen = value === null ? undefined : labels.get(value);
  // Naming sixty languages in their own scripts looks up a font for each script: about 45 ms of the
  // first paint. The first screen lists the chosen one; the picker's width does not follow its list.
  const groups = useContext(StartingContext)
    ? CAPTION_LANGUAGE_GROUPS.map((group) => ({ ...group, codes: group.codes.filter((code) => code === value) })).filter(
        (group) => group.codes.length > 0,
      )
    : CAPTION_LANGUAGE_GROUPS;
  return (
    <span class="language-picker">
      <select
        aria-label={label}
        title={chosen === undefined ? label : `${label}: ${chosen}`}
        value={value ?? ""}
        onChange={(event) => onChoose((event.currentTarget as HTMLSelectElement).value)}
      >
        {first && (
          <option value="" disabled={first.disabled}>
            {first.text}
          </option>
        )}
        {groups.map((group) => (
          <optgroup key={group.headingKey} label={t(group.headingKey)}>
            {group.codes.map((code) => {
              const offline = worksOffline?.(code) ?? false;
              return (
                <option key={code} value={code} disabled={onlyOffline && worksOffline !== null && !offline}>
                  {offline ? `${labels.get(code)} · ${t("lang.offline")}` : labels.get(code)}
                </option>
              );
            })}
          </optgroup>
        ))}
      </select>
    </span>
  );
}
