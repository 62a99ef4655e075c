// Settings "Background picture" and the "Cover colours" switch.
import { NewPill } from "../../shared/NewPill";
import { useEffect, useRef, useState } from "react";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { NoticeLine } from "../../../controls/NoticeLine";
import { Switch } from "../../../controls/Switch";
import { kvGet } from "../../../store/kv";
import { useWindowEvent } from "../../../transport/windowEvents";
import { errorText } from "../../../transport/errors";
import {
  BACKDROP_CHANGED,
  currentFloor,
  readBackdrop,
  readStats,
  removePicture,
  setPicture,
  strengthLimit,
  writeBackdrop,
  type BackdropStats,
} from "../../../theme/backdrop";
import { readCoverColours, writeCoverColours } from "../../../theme/coverColours";
import { useTheme } from "../../../theme/useTheme";
import { Section, SettingRow } from "../Section";
import { KV_BACKDROP_PICTURE_KEY } from "../../../store/keys";

function usePreview(stats: BackdropStats | null): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let made: string | null = null;
    let alive = true;
    kvGet<Blob>(KV_BACKDROP_PICTURE_KEY)
      .then((b) => {
        if (!alive || !(b instanceof Blob)) return setUrl(null);
        made = URL.createObjectURL(b);
        setUrl(made);
      })
      .catch(() => setUrl(null));
    return () => {
      alive = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [stats]);
  return url;
}

export function BackgroundSection({ isNew = false }: { isNew?: boolean }) {
  const theme = useTheme();
  const [settings, setSettings] = useState(readBackdrop);
  const [stats, setStats] = useState(readStats);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const input = useRef<HTMLInputElement>(null);
  const preview = usePreview(stats);
  useWindowEvent(BACKDROP_CHANGED, () => setSettings(readBackdrop()));
  const update = (patch: Parameters<typeof writeBackdrop>[0]) => setSettings(writeBackdrop(patch));

  const choose = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    setError(null);
    try {
      setStats(await setPicture(file));
    } catch (e) {
      setError(errorText(e));
    } finally {
      setBusy(false);
      if (input.current) input.current.value = "";
    }
  };
  // theme.resolved changes re-render this, so the limit follows the theme on screen.
  void theme;
  const limit = strengthLimit(currentFloor());
  const has = stats !== null;

  const matchTheme = () => {
    if (!stats?.palette.length) return;
    theme.setCustom({
      ...theme.custom,
      base: stats.lightness > 0.62 ? "light" : "dark",
      accent: stats.palette[0],
      tint: 30,
    });
    theme.setChoice("custom");
  };

  return (
    <Section
      id="background"
      title={
        isNew ? (
          <>
            Background picture <NewPill show />
          </>
        ) : (
          "Background picture"
        )
      }
      hint="Show a picture of your own behind the library and the rest of the app (not while reading)."
    >
      <input
        ref={input}
        type="file"
        accept="image/*"
        hidden
        aria-label="Background picture file"
        onChange={(e) => void choose(e.target.files?.[0])}
      />
      {!has && (
        <div className="pln-backdrop-empty">
          <button type="button" className="pln-btn" disabled={busy} onClick={() => input.current?.click()}>
            {busy ? "Preparing…" : "+ Choose a picture"}
          </button>
          <p className="pln-hint">
            Put a picture behind the app. It's softened and dimmed automatically so text stays easy to read, and cards
            stay solid. Wide pictures (16:9 or wider) work best. The picture stays on this device.
          </p>
        </div>
      )}
      {has && (
        <>
          <div className="pln-row pln-backdrop-head">
            {preview && <img className="pln-backdrop-preview" src={preview} alt="" />}
            <Switch
              label={settings.on ? "Showing" : "Hidden"}
              checked={settings.on}
              onChange={(on) => update({ on })}
            />
            <button type="button" className="pln-btn" disabled={busy} onClick={() => input.current?.click()}>
              {busy ? "Preparing…" : "Change…"}
            </button>
            <button
              type="button"
              className="pln-btn pln-btn-ghost"
              onClick={() =>
                void removePicture().then(() => {
                  setStats(null);
                  setSettings(readBackdrop());
                })
              }
            >
              Remove
            </button>
          </div>
          <SettingRow
            label="Picture strength"
            note={
              limit < 100
                ? `Up to ${limit}% with this picture and theme — more would make text hard to read.`
                : undefined
            }
          >
            <input
              type="range"
              aria-label="Picture strength"
              min={0}
              max={limit}
              value={Math.min(settings.strength, limit)}
              onChange={(e) => update({ strength: Number(e.target.value) })}
            />
            <span className="pln-size">{Math.min(settings.strength, limit)}%</span>
          </SettingRow>
          <SettingRow label="Softness">
            <input
              type="range"
              aria-label="Softness"
              min={0}
              max={30}
              value={settings.blur}
              onChange={(e) => update({ blur: Number(e.target.value) })}
            />
            <span className="pln-size">{settings.blur ? `${settings.blur}px` : "Sharp"}</span>
          </SettingRow>
          <SettingRow label="Focus on">
            <DropdownSelect
              ariaLabel="Focus on"
              value={settings.position}
              options={[
                { value: "top", label: "Top" },
                { value: "center", label: "Center" },
                { value: "bottom", label: "Bottom" },
              ]}
              onChange={(v) => update({ position: v as "top" | "center" | "bottom" })}
            />
          </SettingRow>
          <Switch
            label="Glass"
            hint="Cards and the sidebar turn see-through, so more of the picture shows."
            checked={settings.glass}
            onChange={(glass) => update({ glass })}
          />
          {stats.palette.length > 0 && (
            <button type="button" className="pln-btn pln-backdrop-match" onClick={matchTheme}>
              {stats.palette.slice(0, 4).map((c) => (
                <span key={c} className="pln-swatch" style={{ background: c }} />
              ))}
              Match theme to picture
            </button>
          )}
        </>
      )}
      {error && <NoticeLine tone="danger">{error}</NoticeLine>}
    </Section>
  );
}

export function CoverColoursSwitch({ isNew = false }: { isNew?: boolean }) {
  const [on, setOn] = useState(readCoverColours);
  return (
    <Switch
      label={
        isNew ? (
          <>
            Cover colours <NewPill show />
          </>
        ) : (
          "Cover colours"
        )
      }
      hint="Each series' page and its reader take on the colours of its cover, on any theme."
      checked={on}
      onChange={(v) => {
        writeCoverColours(v);
        setOn(v);
      }}
    />
  );
}
