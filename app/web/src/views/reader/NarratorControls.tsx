// The narrator's two buttons in the reader's top bar: start or stop, and its voice and speed.
import type { NarratorHandle } from "../../narrator/useNarrator";
import { PopOpener } from "./Panels";

interface Props {
  narrator: NarratorHandle;
  onMenu: () => void;
}

export function NarratorControls({ narrator: { ctl, state: s }, onMenu }: Props) {
  const scanning = s.on && s.status === "scanning";
  return (
    <div className="pln-split-btn">
      <button
        type="button"
        className={`pln-btn${s.on ? " pln-btn-accent" : ""}`}
        aria-pressed={s.on}
        aria-label={s.on ? "Stop narrator" : "Start narrator"}
        title={
          !s.on
            ? "Read the speech bubbles aloud (N)"
            : scanning
              ? "Reading the page… — click to stop (N)"
              : "Narrating — click to stop (N)"
        }
        onClick={ctl.toggle}
      >
        {!s.on ? "Narrate" : scanning ? "…" : "Narrating"}
      </button>
      <PopOpener label="Narrator voice and speed" title="Voice and speed" onClick={onMenu}>
        ▾
      </PopOpener>
    </div>
  );
}
