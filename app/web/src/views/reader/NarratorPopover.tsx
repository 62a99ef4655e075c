// The narrator's voice and speed: where the voices come from, the engine's state, the voice, the speed and
// the bubble order.
import { useState } from "react";
import type { NarratorHandle } from "../../narrator/useNarrator";
import { DEFAULT_SERVER_URL, PLACE, type EngineKind } from "../../narrator/rules";
import type { BubbleOrder } from "../../reader/prefs";
import { languageName } from "../../translate/languages";

interface Props {
  narrator: NarratorHandle;
  bubbleOrder: BubbleOrder;
  onBubbleOrder: (o: BubbleOrder) => void;
}

const MB = (bytes: number) => (bytes / 1e6).toFixed(0);

function ServerFields({ narrator: { ctl, state: s } }: { narrator: NarratorHandle }) {
  const [url, setUrl] = useState(s.engine.url);
  const [model, setModel] = useState(s.engine.model);
  return (
    <div className="pln-narrator-server">
      <label>
        Address
        <input
          value={url}
          placeholder={DEFAULT_SERVER_URL}
          onChange={(e) => setUrl(e.target.value)}
          onBlur={() => ctl.setEngine({ url: url.trim() || DEFAULT_SERVER_URL })}
        />
      </label>
      <label>
        Model
        <input
          value={model}
          placeholder="kokoro"
          title="The model the server should use — kokoro for Kokoro, tts-1 for OpenAI"
          onChange={(e) => setModel(e.target.value)}
          onBlur={() => ctl.setEngine({ model: model.trim() || "kokoro" })}
        />
      </label>
    </div>
  );
}

export function NarratorPopover({ narrator, bubbleOrder, onBubbleOrder }: Props) {
  const { ctl, state: s, lang, translated } = narrator;
  const language = languageName(lang);
  const kind = s.engine.kind;
  const installed = !!s.kokoro?.installed;
  // A package put in place by hand is offered too, though this build can't download one.
  const kokoroOffered = !!s.kokoro?.supported || installed || kind === "kokoro";
  const voices =
    kind === "server"
      ? ctl.serverVoiceList
      : kind === "kokoro" && installed
        ? ctl.kokoroVoiceList
        : ctl.systemVoiceList.map((v) => ({ name: v.name, label: "" }));
  const voice =
    kind === "server" ? ctl.serverVoice : kind === "kokoro" && installed ? ctl.kokoroVoice : ctl.systemVoice;
  const which = kind === "server" ? "server" : kind === "kokoro" && installed ? "kokoro" : "system";
  const [typed, setTyped] = useState(ctl.serverVoice);
  const progress = s.installProgress;
  return (
    <div className="pln-narrator-pop">
      <h3>
        {`Narrator · ${language}`}
        {translated && " · translation"}
      </h3>
      <div className="pln-narrator-row" role="radiogroup" aria-label="Voices from">
        <span>Voices from</span>
        {(
          [
            ["system", "This computer"],
            ...(kokoroOffered ? [["kokoro", "Kokoro · built in"]] : []),
            ["server", "Speech server"],
          ] as [EngineKind, string][]
        ).map(([k, label]) => (
          <button
            key={k}
            type="button"
            role="radio"
            aria-checked={kind === k}
            className={`pln-btn pln-btn-sm${kind === k ? " pln-btn-accent" : ""}`}
            onClick={() => ctl.setEngine({ kind: k })}
          >
            {label}
          </button>
        ))}
      </div>

      {kind === "kokoro" && !installed && (
        <div className="pln-narrator-note">
          <p>
            {`Kokoro voices run on ${PLACE}, offline, in English, Spanish, French, Italian, Portuguese and Hindi. The download is one-time`}
            {s.kokoro?.bytes ? ` (${MB(s.kokoro.bytes)} MB).` : "."}
          </p>
          {progress ? (
            <div className="pln-narrator-progress">
              <span>
                {progress.phase === "download"
                  ? `Downloading… ${MB(progress.done)} / ${MB(progress.total)} MB`
                  : progress.phase === "verify"
                    ? "Checking the download…"
                    : "Installing…"}
              </span>
              <progress value={progress.done} max={progress.total || 1} />
            </div>
          ) : (
            <button type="button" className="pln-btn pln-btn-accent" onClick={() => void ctl.install()}>
              Download Kokoro voices
            </button>
          )}
          {s.installError && <p className="pln-narrator-error">{s.installError}</p>}
        </div>
      )}

      {ctl.fallbackNote && <p className="pln-narrator-error">{ctl.fallbackNote}</p>}

      {kind === "kokoro" && installed && ctl.kokoroVoiceList.length === 0 && (
        <p className="pln-narrator-note">
          {`Kokoro has no ${language} voice — reading with ${PLACE}'s voices instead. (It speaks English, Spanish, French, Italian, Portuguese and Hindi.)`}
        </p>
      )}

      {kind === "server" && <ServerFields narrator={narrator} />}
      {kind === "server" && s.serverStatus === "offline" && (
        <div className="pln-narrator-note">
          <p>{`Nothing answers there — reading with ${PLACE}'s voices meanwhile. To run Kokoro (needs Docker):`}</p>
          <code>docker run -p 8880:8880 ghcr.io/remsky/kokoro-fastapi-cpu</code>
          <button type="button" className="pln-btn pln-btn-sm" onClick={ctl.askServer}>
            Check again
          </button>
        </div>
      )}
      {kind === "server" && s.serverStatus === "ok" && ctl.serverVoiceList.length === 0 && (
        <p className="pln-narrator-note">
          {`This server has no ${language} voice — reading with ${PLACE}'s voices instead. (Kokoro speaks English, Spanish, French, Italian, Portuguese, Hindi, Japanese and Chinese.)`}
        </p>
      )}
      {which === "system" && kind === "system" && ctl.systemVoiceList.length === 0 && (
        <p className="pln-narrator-note">
          {`No ${language} voice on ${PLACE} yet — add one with your distribution's espeak-ng voice data (the espeak-ng-data package). Until then the system picks one.`}
        </p>
      )}

      {kind === "server" && s.serverStatus === "novoices" ? (
        <label className="pln-narrator-row">
          Voice · the server lists none, type its name
          <input
            value={typed}
            placeholder="alloy"
            onChange={(e) => setTyped(e.target.value)}
            onBlur={() => ctl.setVoice("server", typed.trim())}
          />
        </label>
      ) : (
        voices.length > 0 && (
          <label className="pln-narrator-row">
            Voice
            <select value={voice} onChange={(e) => ctl.setVoice(which, e.target.value)}>
              {voices.map((v) => (
                <option key={v.name} value={v.name}>
                  {v.label ? `${v.name} · ${v.label}` : v.name}
                </option>
              ))}
            </select>
          </label>
        )
      )}

      <label className="pln-narrator-row">
        {`Speed ${s.rate.toFixed(1)}×`}
        <input
          type="range"
          min={0.6}
          max={1.8}
          step={0.1}
          value={s.rate}
          aria-label="Speed"
          onChange={(e) => ctl.setRate(Number(e.target.value))}
        />
      </label>

      <div className="pln-narrator-row" role="radiogroup" aria-label="Bubble order">
        <span>Bubble order · this series</span>
        <button
          type="button"
          role="radio"
          aria-checked={bubbleOrder === "rtl"}
          className={`pln-btn pln-btn-sm${bubbleOrder === "rtl" ? " pln-btn-accent" : ""}`}
          title="Right to left — Japanese manga, even if you turn pages left to right"
          onClick={() => onBubbleOrder("rtl")}
        >
          Manga
        </button>
        <button
          type="button"
          role="radio"
          aria-checked={bubbleOrder === "ltr"}
          className={`pln-btn pln-btn-sm${bubbleOrder === "ltr" ? " pln-btn-accent" : ""}`}
          title="Left to right — Western comics, manhwa"
          onClick={() => onBubbleOrder("ltr")}
        >
          Comic
        </button>
      </div>

      {kind === "kokoro" && installed && (
        <button type="button" className="pln-btn pln-btn-sm" onClick={() => void ctl.remove()}>
          Remove Kokoro voices
        </button>
      )}

      <p className="pln-narrator-foot">
        {"Reads each bubble in page order, then turns the page. "}
        {kind === "server"
          ? "Any server with OpenAI's speech API works — Kokoro-FastAPI, or others — at the address above."
          : kind === "kokoro"
            ? `The Kokoro model is Apache-2.0 licensed and runs on ${PLACE}; nothing leaves it.`
            : kokoroOffered
              ? "Better voices come with your distribution's speech packages, or Kokoro (Voices from, above)."
              : "Better voices come with your distribution's speech packages, or a speech server (Voices from, above)."}
      </p>
      <button type="button" className="pln-btn pln-btn-accent" onClick={ctl.toggle}>
        {s.on ? "Stop narrator" : "Start narrating"}
      </button>
    </div>
  );
}
