// The reader view: the page area framed by the top and bottom bars, and the pop-overs. Its own state is
// useReaderView's; it draws the controller's state and hands choices back to it. Features add layers over
// the pages through the handle's overlay slot.
import { useReader } from "../../reader/useReaderController";
import { useReaderView } from "../../reader/useReaderView";
import { BottomBar } from "./BottomBar";
import { PageArea } from "./PageArea";
import { SecondsPicker, SettingsPanel, ShortcutList, Popover } from "./Panels";
import { TopBar } from "./TopBar";
import "./reader.css";

export default function ReaderView() {
  const handle = useReader();
  const { ctl, state: s } = handle;
  const view = useReaderView(handle);
  const { frame, pops } = view;
  const { pop, setPop } = pops;
  const secs = s.autoTurnSecs;

  return (
    <div
      ref={view.refs.rootRef}
      className={`pln-reader${frame.pinned ? " pln-pinned" : ""}${frame.showBars ? " pln-bars-open" : ""}${s.readerFullscreen ? " pln-fullscreen" : ""}${frame.edge ? " pln-near-edge" : ""}`}
      style={frame.style}
      onPointerMove={frame.onPointerMove}
    >
      <TopBar handle={handle} labels={view.labels} setPop={setPop} />
      <PageArea handle={handle} view={view} />
      <BottomBar handle={handle} labels={view.labels} scrub={view.scrub} />

      {pop === "settings" && (
        <SettingsPanel
          state={s}
          book={pops.bookActive}
          zoomPercent={pops.pct}
          pinned={pops.pinned}
          onLayout={pops.chooseLayout}
          onDirection={ctl.setReadingDirection}
          onFit={ctl.setReaderFit}
          onZoomPercent={pops.onZoomPercent}
          onBg={ctl.setReaderBg}
          onSpreadsSolo={ctl.toggleSpreadsSolo}
          onBook={pops.setBook}
          onAutoTurn={(on) => ctl.setAutoTurn(on)}
          onAutoTurnSecs={ctl.setAutoTurnSecs}
          onPin={pops.setPinned}
          onClose={() => setPop(null)}
        />
      )}
      {pop === "shortcuts" && <ShortcutList strip={pops.strip} onClose={() => setPop(null)} />}
      {pop === "autoturn" && (
        <Popover className="pln-reader-autoturn" label="Auto-turn · time per page" onClose={() => setPop(null)}>
          <h3>Auto-turn · time per page</h3>
          <SecondsPicker secs={secs} onPick={ctl.setAutoTurnSecs} />
          <button
            type="button"
            className="pln-btn pln-btn-accent"
            onClick={() => {
              ctl.setAutoTurn((o) => !o);
              setPop(null);
            }}
          >
            {s.autoTurn ? "Stop auto-turn" : `Start · every ${secs}s`}
          </button>
        </Popover>
      )}
    </div>
  );
}
