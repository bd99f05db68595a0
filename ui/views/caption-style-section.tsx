// The settings sheet's caption style: presets, a live preview, each part of the style, the
// contrast hint, and whether finished lines are announced.
import type { JSX } from "preact";
import type { MessageKey } from "../i18n/message-keys";
import {
  AA_CONTRAST,
  CAPTION_EDGES,
  CAPTION_FONTS,
  CAPTION_PRESETS,
  FONT_SIZES,
  matchingPreset,
  OVERLAY_LINES,
  styleContrast,
  validColour,
  type CaptionEdge,
  type CaptionFont,
  type CaptionPreset,
} from "../state/caption-style";
import type { AppStore } from "../state/state";
import { FONT_LABEL } from "./action-bar";
import { captionStyleVars } from "./caption-style-vars";
import { useActions, useI18n } from "./context";
import { Segmented } from "./segmented";
import { SettingsNote, SettingsRow, SettingsSection, SettingsSelect } from "./settings-row";
import { useSelected } from "./use-selected";

const PRESET_KEYS: Record<CaptionPreset, MessageKey> = {
  default: "captions.preset.default",
  highContrast: "captions.preset.highContrast",
  yellowOnBlack: "captions.preset.yellowOnBlack",
  large: "captions.preset.large",
};

const FONT_KEYS: Record<CaptionFont, MessageKey> = {
  sans: "captions.font.sans",
  serif: "captions.font.serif",
  mono: "captions.font.mono",
  dyslexic: "captions.font.dyslexic",
};

const EDGE_KEYS: Record<CaptionEdge, MessageKey> = {
  none: "captions.edge.none",
  outline: "captions.edge.outline",
  shadow: "captions.edge.shadow",
};

const LINE_VALUES = OVERLAY_LINES.map(String);

export function CaptionStyleSection({ store }: { store: AppStore }): JSX.Element {
  const style = useSelected(store, (s) => s.captionStyle);
  const fontSize = useSelected(store, (s) => s.fontSize);
  const announce = useSelected(store, (s) => s.announceCaptions);
  const covered = useSelected(store, (s) => s.overlayCovered);
  const actions = useActions();
  const { t, locale } = useI18n();
  const preset = matchingPreset(fontSize, style);
  const contrast = styleContrast(style);
  const percent = new Intl.NumberFormat(locale, { style: "percent" }).format(style.backgroundOpacity / 100);

  return (
    <SettingsSection id="captions" title={t("settings.captions")}>
      <div class="caption-presets" role="group" aria-labelledby="settings-caption-presets">
        <span class="settings-label" id="settings-caption-presets">
          {t("captions.preset")}
        </span>
        <div class="preset-buttons">
          {CAPTION_PRESETS.map((name) => (
            <button
              key={name}
              type="button"
              class="secondary-button preset-button"
              data-preset={name}
              aria-pressed={name === preset ? "true" : "false"}
              onClick={() => actions.applyCaptionPreset(name)}
            >
              {t(PRESET_KEYS[name])}
            </button>
          ))}
        </div>
      </div>
      {/* The same variables and classes as the caption view, over a light-and-dark backdrop that shows the opacity. */}
      <div class="caption-preview" aria-hidden="true">
        <div class={`caption-preview-box font-${fontSize}`} style={captionStyleVars(style)}>
          <div class="row">
            <div class="row-text">
              <p class="original">{t("captions.previewOriginal")}</p>
              <p class="translation">{t("captions.previewTranslation")}</p>
            </div>
          </div>
        </div>
      </div>
      {contrast < AA_CONTRAST && (
        <p class="settings-note contrast-hint" role="status">
          {t("captions.lowContrast", { ratio: Math.floor(contrast * 10) / 10 })}
        </p>
      )}
      <SettingsRow label={t("captions.font")} labelId="settings-caption-font">
        <SettingsSelect
          labelledBy="settings-caption-font"
          value={style.font}
          onChoose={(font) => CAPTION_FONTS.includes(font as CaptionFont) && actions.setCaptionStyle({ font: font as CaptionFont })}
        >
          {CAPTION_FONTS.map((font) => (
            <option key={font} value={font}>
              {t(FONT_KEYS[font])}
            </option>
          ))}
        </SettingsSelect>
      </SettingsRow>
      <SettingsRow label={t("captions.size")} labelId="settings-caption-size">
        <Segmented
          class="caption-size"
          labelledBy="settings-caption-size"
          values={FONT_SIZES}
          value={fontSize}
          onChoose={(size) => actions.setFontSize(size)}
          render={(size) => t(FONT_LABEL[size])}
        />
      </SettingsRow>
      <ColourRow
        label={t("captions.textColor")}
        id="settings-caption-text"
        value={style.textColor}
        onChoose={(textColor) => actions.setCaptionStyle({ textColor })}
      />
      <ColourRow
        label={t("captions.background")}
        id="settings-caption-background"
        value={style.backgroundColor}
        onChoose={(backgroundColor) => actions.setCaptionStyle({ backgroundColor })}
      />
      <SettingsRow label={t("captions.backgroundOpacity")} labelId="settings-caption-opacity">
        <span class="opacity-control">
          <input
            type="range"
            class="caption-opacity"
            min={0}
            max={100}
            step={5}
            value={style.backgroundOpacity}
            aria-labelledby="settings-caption-opacity"
            aria-valuetext={percent}
            onInput={(event) => actions.setCaptionStyle({ backgroundOpacity: Number((event.currentTarget as HTMLInputElement).value) })}
          />
          <output class="opacity-value">{percent}</output>
        </span>
      </SettingsRow>
      <SettingsRow label={t("captions.edge")} labelId="settings-caption-edge">
        <Segmented
          class="caption-edge"
          labelledBy="settings-caption-edge"
          values={CAPTION_EDGES}
          value={style.edge}
          onChoose={(edge) => actions.setCaptionStyle({ edge })}
          render={(edge) => t(EDGE_KEYS[edge])}
        />
      </SettingsRow>
      <SettingsRow label={t("captions.lines")} labelId="settings-caption-lines">
        <Segmented
          class="caption-lines"
          labelledBy="settings-caption-lines"
          values={LINE_VALUES}
          value={String(style.lines)}
          onChoose={(lines) => actions.setCaptionStyle({ lines: Number(lines) as (typeof OVERLAY_LINES)[number] })}
          render={(lines) => lines}
        />
      </SettingsRow>
      {covered && <SettingsNote>{t("overlay.covered")}</SettingsNote>}
      <label class="settings-row settings-check">
        <input
          type="checkbox"
          class="announce-captions"
          checked={announce}
          onChange={(event) => actions.setAnnounceCaptions((event.currentTarget as HTMLInputElement).checked)}
        />
        <span>{t("captions.announce")}</span>
      </label>
    </SettingsSection>
  );
}

function ColourRow({
  label,
  id,
  value,
  onChoose,
}: {
  label: string;
  id: string;
  value: string;
  onChoose(colour: string): void;
}): JSX.Element {
  return (
    <SettingsRow label={label} labelId={id}>
      <input
        type="color"
        class="colour-input"
        value={value}
        aria-labelledby={id}
        onInput={(event) => {
          const colour = validColour((event.currentTarget as HTMLInputElement).value);
          if (colour !== null) onChoose(colour);
        }}
      />
    </SettingsRow>
  );
}
