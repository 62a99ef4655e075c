// The reader's top bar: back, the titles, the chapter and volume selectors, auto-turn and the pop-over
// buttons, fullscreen.
import type { ReactNode } from "react";
import { DropdownSelect } from "../../controls/DropdownSelect";
import { volumeLabel } from "../../reader/labels";
import type { ReaderHandle } from "../../reader/useReaderController";
import type { Pop, ReaderViewState } from "../../reader/useReaderView";
import type { LearnState } from "../../learn/useLearn";
import type { TranslateOverlay } from "../../translate/overlay/useTranslateOverlay";
import type { NarratorHandle } from "../../narrator/useNarrator";
import { NarratorControls } from "./NarratorControls";
import { PopOpener } from "./Panels";

export const LEARN_IN_BOOK = "Learn works in single and double page mode — turn book mode off in Reader settings.";

interface Props {
  handle: ReaderHandle;
  labels: ReaderViewState["labels"];
  setPop: ReaderViewState["pops"]["setPop"];
  translate?: TranslateOverlay;
  learn?: LearnState;
  /** Book mode: Learn shows but waits for single or double pages. */
  book?: boolean;
  /** Shown when the narrator can speak here. */
  narrator?: NarratorHandle;
  /** The Read Together button, while the plugin is on. */
  together?: ReactNode;
}

export function TopBar({
  handle: { ctl, state: s, volumes, notify },
  labels,
  setPop,
  translate: t,
  learn,
  book,
  narrator,
  together,
}: Props) {
  const secs = s.autoTurnSecs;
  const toggle = (pop: Pop) => () => setPop((p) => (p === pop ? null : pop));
  return (
    <div className="pln-bar-zone pln-bar-zone-top">
      <header className="pln-reader-bar pln-reader-top">
        <button type="button" className="pln-btn pln-btn-ghost" aria-label="Back to series" onClick={ctl.leaveReader}>
          ← Back
        </button>
        <div className="pln-reader-titles">
          <span className="pln-reader-series">{labels.title}</span>
          <span className="pln-reader-chapter">{labels.chapterLabel}</span>
        </div>
        <DropdownSelect
          size="sm"
          ariaLabel="Chapter"
          placeholder="Chapter"
          value={labels.chapterIndex}
          options={labels.chapterOptions}
          onChange={(v) => ctl.chooseReaderChapter(Number(v))}
          maxWidth={260}
        />
        {volumes.length > 0 && (
          <DropdownSelect
            size="sm"
            ariaLabel="Volume"
            placeholder="Volume"
            value={labels.volume?.n ?? null}
            options={volumes.map((v) => ({ value: v.n, label: volumeLabel(v.n) }))}
            onChange={(v) => ctl.chooseReaderVolume(v)}
          />
        )}
        <div className="pln-split-btn">
          <button
            type="button"
            className={`pln-btn${s.autoTurn ? " pln-btn-accent" : ""}`}
            aria-label={s.autoTurn ? "Stop auto-turn" : "Start auto-turn"}
            title={
              s.autoTurn ? `Auto-turning every ${secs}s — click to stop (P)` : `Auto-turn pages every ${secs}s (P)`
            }
            onClick={() => ctl.setAutoTurn((o) => !o)}
          >
            ▶ {secs}s
          </button>
          <PopOpener label="Choose auto-turn time" title="Choose the time per page" onClick={toggle("autoturn")}>
            ▾
          </PopOpener>
        </div>
        {learn?.supported && s.readerMode !== "webtoon" && (
          <div className="pln-split-btn">
            <button
              type="button"
              className={`pln-btn${learn.on ? " pln-btn-accent" : ""}`}
              aria-pressed={learn.on}
              // Greyed but pressable: a disabled button shows no tooltip, so a press says why instead.
              aria-disabled={book || undefined}
              title={
                book
                  ? LEARN_IN_BOOK
                  : learn.on
                    ? "Click a speech bubble to look up its words — click here to stop (L)"
                    : "Look up the words in the speech bubbles (L)"
              }
              onClick={book ? () => notify(LEARN_IN_BOOK) : learn.toggle}
            >
              Learn
            </button>
            <PopOpener label="Learn menu" title="Learn menu" onClick={toggle("learn")}>
              ▾
            </PopOpener>
          </div>
        )}
        {t?.supported && s.readerMode !== "webtoon" && (
          <div className="pln-split-btn">
            <button
              type="button"
              className={`pln-btn${t.on ? " pln-btn-accent" : ""}`}
              aria-pressed={t.on}
              title="Translate (T)"
              onClick={t.toggle}
            >
              Translate
            </button>
            <PopOpener label="Translate menu" title="Translate menu" onClick={toggle("translate")}>
              ▾
            </PopOpener>
          </div>
        )}
        {narrator && <NarratorControls narrator={narrator} onMenu={toggle("narrator")} />}
        {together}
        <PopOpener label="Keyboard shortcuts" title="Keyboard shortcuts (?)" ghost onClick={toggle("shortcuts")}>
          ⌨
        </PopOpener>
        <PopOpener label="Reader settings" title="Reader settings" ghost onClick={toggle("settings")}>
          ⚙
        </PopOpener>
        <button
          type="button"
          className="pln-btn pln-btn-ghost"
          title="Fullscreen"
          aria-label="Toggle fullscreen"
          onClick={ctl.setFullscreenReader}
        >
          ⤢
        </button>
      </header>
    </div>
  );
}
