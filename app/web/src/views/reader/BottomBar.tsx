// The reader's bottom bar: the neighbour volumes and chapters around the page scrubber.
import { pad2, volumeLabel } from "../../reader/labels";
import type { ReaderHandle } from "../../reader/useReaderController";
import type { ReaderViewState } from "../../reader/useReaderView";
import { Scrubber } from "./Scrubber";

interface Props {
  handle: ReaderHandle;
  labels: ReaderViewState["labels"];
  scrub: ReaderViewState["scrub"];
}

interface NeighbourProps {
  /** "Previous chapter", "Next volume", …: what the button does. */
  what: string;
  arrow: "‹" | "›" | "⟪" | "⟫";
  /** Whether there is a neighbour to go to. */
  can: boolean;
  /** The neighbour's name, when it has one. */
  label: string | undefined;
  onClick: () => void;
  className?: string;
}

// With no neighbour the button keeps its place in the bar but is not drawn: a disabled button has nothing
// to name. A neighbour without a name is called by what the button does.
function NeighbourButton({ what, arrow, can, label, onClick, className }: NeighbourProps) {
  const text = label || what;
  const before = arrow === "‹" || arrow === "⟪";
  return (
    <button
      type="button"
      className={`pln-btn pln-btn-ghost${className ? ` ${className}` : ""}`}
      disabled={!can}
      aria-hidden={can ? undefined : true}
      style={can ? undefined : { visibility: "hidden" }}
      title={can ? (label ? `${what} — ${label}` : what) : `No ${what.toLowerCase()}`}
      onClick={onClick}
    >
      {before ? `${arrow} ${text}` : `${text} ${arrow}`}
    </button>
  );
}

export function BottomBar({ handle: { ctl, volumes }, labels, scrub }: Props) {
  const { prevVol, nextVol, canPrevChapter, canNextChapter, prevChapterLabel, nextChapterLabel } = labels;
  const { volPos, current, total } = scrub;
  return (
    <div className="pln-bar-zone pln-bar-zone-bottom">
      <footer className="pln-reader-bar pln-reader-bottom">
        {volumes.length > 0 && (
          <NeighbourButton
            what="Previous volume"
            arrow="⟪"
            can={prevVol !== undefined}
            label={prevVol === undefined ? undefined : volumeLabel(prevVol)}
            onClick={() => prevVol !== undefined && ctl.chooseReaderVolume(prevVol)}
          />
        )}
        <NeighbourButton
          what="Previous chapter"
          arrow="‹"
          can={canPrevChapter}
          label={prevChapterLabel}
          onClick={ctl.prevReaderChapter}
          className="pln-neighbour"
        />
        <span className="pln-scrub-num">{volPos ? current : pad2(current)}</span>
        <Scrubber
          label={volPos ? "Seek page in volume" : "Seek page"}
          value={current}
          total={total}
          fraction={scrub.fraction}
          ticks={scrub.ticks}
          onSeek={scrub.seek}
        />
        <span className="pln-scrub-num">{volPos ? total : pad2(total)}</span>
        <NeighbourButton
          what="Next chapter"
          arrow="›"
          can={canNextChapter}
          label={nextChapterLabel}
          onClick={ctl.nextReaderChapter}
          className="pln-neighbour"
        />
        {volumes.length > 0 && (
          <NeighbourButton
            what="Next volume"
            arrow="⟫"
            can={nextVol !== undefined}
            label={nextVol === undefined ? undefined : volumeLabel(nextVol)}
            onClick={() => nextVol !== undefined && ctl.chooseReaderVolume(nextVol)}
          />
        )}
      </footer>
    </div>
  );
}
