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

export function BottomBar({ handle: { ctl, volumes }, labels, scrub }: Props) {
  const { prevVol, nextVol, canPrevChapter, canNextChapter, prevChapterLabel, nextChapterLabel } = labels;
  const { volPos, current, total } = scrub;
  return (
    <div className="pln-bar-zone pln-bar-zone-bottom">
      <footer className="pln-reader-bar pln-reader-bottom">
        {volumes.length > 0 && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            disabled={prevVol === undefined}
            title={prevVol === undefined ? "No previous volume" : `Previous volume — ${volumeLabel(prevVol)}`}
            onClick={() => prevVol !== undefined && ctl.chooseReaderVolume(prevVol)}
          >
            ⟪ {prevVol === undefined ? "Vol" : volumeLabel(prevVol)}
          </button>
        )}
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-neighbour"
          disabled={!canPrevChapter}
          title={canPrevChapter && prevChapterLabel ? `Previous chapter — ${prevChapterLabel}` : "No previous chapter"}
          onClick={ctl.prevReaderChapter}
        >
          ‹ {(canPrevChapter && prevChapterLabel) || "Ch"}
        </button>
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
        <button
          type="button"
          className="pln-btn pln-btn-ghost pln-neighbour"
          disabled={!canNextChapter}
          title={canNextChapter && nextChapterLabel ? `Next chapter — ${nextChapterLabel}` : "No next chapter"}
          onClick={ctl.nextReaderChapter}
        >
          {(canNextChapter && nextChapterLabel) || "Ch"} ›
        </button>
        {volumes.length > 0 && (
          <button
            type="button"
            className="pln-btn pln-btn-ghost"
            disabled={nextVol === undefined}
            title={nextVol === undefined ? "No next volume" : `Next volume — ${volumeLabel(nextVol)}`}
            onClick={() => nextVol !== undefined && ctl.chooseReaderVolume(nextVol)}
          >
            {nextVol === undefined ? "Vol" : volumeLabel(nextVol)} ⟫
          </button>
        )}
      </footer>
    </div>
  );
}
