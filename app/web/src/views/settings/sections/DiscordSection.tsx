// Settings "Discord": what the chat client shows while Pagelin runs, with a preview of the status.
import { useState } from "react";
import { DropdownSelect } from "../../../controls/DropdownSelect";
import { Switch } from "../../../controls/Switch";
import type { PresenceCollection } from "../../../presence/activity";
import { IDLE_MINUTES, usePresencePrefs, type PresencePrefs } from "../../../presence/prefs";
import { usePresenceStatus } from "../../../presence/usePresenceStatus";
import { Section, SettingRow } from "../Section";

const ACTIVITY_WORD: Record<string, string> = { playing: "Playing", watching: "Watching", listening: "Listening to" };

function PreviewCard({ prefs }: { prefs: PresencePrefs }) {
  const details = prefs.title ? "Reading One Piece" : "Reading manga";
  const progress = prefs.progress
    ? `Vol. 12 · Ch. 105 · ${prefs.progressFormat === "percent" ? "65%" : "Page 34/52"}`
    : null;
  const first =
    prefs.statusShows === "details"
      ? details
      : prefs.statusShows === "state" && progress
        ? progress
        : `${ACTIVITY_WORD[prefs.activityType] ?? "Playing"} Pagelin`;
  const cover = prefs.cover && prefs.title;
  return (
    <div className="pln-discord-preview" role="group" aria-label="Preview of your Discord status">
      <div className={`pln-discord-art${cover ? " pln-discord-art-cover" : ""}`} aria-hidden="true">
        {cover ? "COVER" : "P"}
      </div>
      <div className="pln-discord-lines">
        <strong>{first}</strong>
        <span>{details}</span>
        {progress && <span>{progress}</span>}
        {prefs.timer !== "off" && <span className="pln-dim">12:34 elapsed</span>}
        {prefs.button && (
          <button type="button" className="pln-btn pln-btn-sm" tabIndex={-1}>
            Get Pagelin
          </button>
        )}
      </div>
    </div>
  );
}

function CustomText({ value, save }: { value: string; save: (text: string) => void }) {
  const [draft, setDraft] = useState(value);
  return (
    <input
      className="pln-input"
      aria-label="Custom text"
      value={draft}
      maxLength={100}
      placeholder="Browsing the library, Discovering new manga…"
      onChange={(e) => setDraft(e.target.value)}
      onBlur={() => save(draft)}
      onKeyDown={(e) => e.key === "Enter" && save(draft)}
    />
  );
}

function statusSentence(configured: boolean, connected: boolean, on: boolean): string | null {
  if (!configured) return "This build of Pagelin has no Discord application ID, so presence can't connect.";
  if (!on) return null;
  return connected
    ? "Connected to Discord."
    : "Waiting for the Discord app. Open it and your status shows up within about 15 seconds.";
}

export function DiscordSection({ collections = [] }: { collections?: PresenceCollection[] }) {
  const [prefs, update] = usePresencePrefs();
  const status = usePresenceStatus();
  const pick = <K extends keyof PresencePrefs>(
    key: K,
    label: string,
    options: { value: string | number; label: string }[],
  ) => (
    <SettingRow label={label}>
      <DropdownSelect
        ariaLabel={label}
        value={prefs[key] as string | number}
        options={options}
        onChange={(v) => update({ [key]: v } as Partial<PresencePrefs>)}
      />
    </SettingRow>
  );
  const sentence = statusSentence(status.configured, status.connected, prefs.on);
  return (
    <Section id="discord" title="Discord">
      <Switch label="Show what I'm doing on Discord" checked={prefs.on} onChange={(on) => update({ on })} />
      {prefs.on && (
        <>
          <PreviewCard prefs={prefs} />
          <h3 className="pln-settings-subhead">What's shown</h3>
          <Switch label="Show the series title" checked={prefs.title} onChange={(title) => update({ title })} />
          <Switch
            label="Show the volume, chapter and page"
            checked={prefs.progress}
            onChange={(progress) => update({ progress })}
          />
          {prefs.progress &&
            pick("progressFormat", "Progress as", [
              { value: "pages", label: "Page 34/52" },
              { value: "percent", label: "65%" },
            ])}
          <Switch
            label="Use the series cover as the picture"
            checked={prefs.cover && prefs.title}
            onChange={(cover) => update({ cover })}
          />
          <Switch
            label="Show the “Get Pagelin” button"
            checked={prefs.button}
            onChange={(button) => update({ button })}
          />
          {pick("timer", "Elapsed time", [
            { value: "series", label: "Per series" },
            { value: "chapter", label: "Per chapter" },
            { value: "off", label: "Hidden" },
          ])}
          <h3 className="pln-settings-subhead">How it reads</h3>
          {pick("activityType", "Activity", [
            { value: "playing", label: "Playing" },
            { value: "watching", label: "Watching" },
            { value: "listening", label: "Listening to" },
          ])}
          {pick("statusShows", "Member list shows", [
            { value: "app", label: "Pagelin" },
            { value: "details", label: "What I'm reading" },
            { value: "state", label: "Chapter and page" },
          ])}
          <h3 className="pln-settings-subhead">Outside the reader</h3>
          <Switch
            label="Also show when I'm not reading"
            checked={prefs.browsing}
            onChange={(browsing) => update({ browsing })}
          />
          {prefs.browsing && (
            <SettingRow label="Custom text">
              <CustomText value={prefs.browsingText} save={(browsingText) => update({ browsingText })} />
            </SettingRow>
          )}
          <h3 className="pln-settings-subhead">Idle and privacy</h3>
          <Switch label="Show “Idle” when I step away" checked={prefs.idle} onChange={(idle) => update({ idle })} />
          {prefs.idle &&
            pick(
              "idleMinutes",
              "After",
              IDLE_MINUTES.map((m) => ({ value: m, label: `${m} min` })),
            )}
          <SettingRow
            label="Keep a collection private"
            note={
              prefs.hideCollection
                ? "Series in this collection show as “Reading manga”, without their title or cover."
                : undefined
            }
          >
            <DropdownSelect
              ariaLabel="Keep a collection private"
              value={prefs.hideCollection}
              options={[{ value: "", label: "None" }, ...collections.map((c) => ({ value: c.id, label: c.name }))]}
              onChange={(v) => update({ hideCollection: String(v) })}
            />
          </SettingRow>
        </>
      )}
      <footer className="pln-hint">
        {sentence && <p className="pln-discord-status">{sentence}</p>}
        <p>
          Needs the Discord desktop app on this computer, with Settings → Activity Privacy → "Share your detected
          activities with others" turned on. “Idle” counts only what you do in Pagelin. Your status clears when Pagelin
          is hidden to the tray or quits.
        </p>
      </footer>
    </Section>
  );
}
