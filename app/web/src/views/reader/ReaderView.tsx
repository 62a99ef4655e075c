// The reader view: the page area framed by the top and bottom bars, and the pop-overs. Its own state is
// useReaderView's; it draws the controller's state and hands choices back to it. Features add layers over
// the pages through the handle's overlay slot.
import { lazy, Suspense, useContext, useEffect, useState } from "react";
import { RootContext } from "../../frameState/context";
import { useReader } from "../../reader/useReaderController";
import { typingInto, useReaderView } from "../../reader/useReaderView";
import { BubbleLayer } from "../../translate/overlay/BubbleLayer";
import { TranslateMenu } from "../../translate/overlay/TranslateMenu";
import { useTranslateOverlay } from "../../translate/overlay/useTranslateOverlay";
import { narratorPluginOn, useNarrator } from "../../narrator/useNarrator";
import { BottomBar } from "./BottomBar";
import { NarratorFrame } from "./NarratorFrame";
import { NarratorPopover } from "./NarratorPopover";
import { PageArea } from "./PageArea";
import { SecondsPicker, SettingsPanel, ShortcutList, Popover } from "./Panels";
import { TopBar } from "./TopBar";
import "./reader.css";

const TranslationHistory = lazy(() => import("../../translate/history/TranslationHistory"));
const SeriesNotesDialog = lazy(() => import("../../translate/notes/SeriesNotesDialog"));

export default function ReaderView() {
  const handle = useReader();
  const { ctl, state: s, series } = handle;
  const view = useReaderView(handle);
  const { frame, pops } = view;
  const { pop, setPop } = pops;
  const secs = s.autoTurnSecs;
  const root = useContext(RootContext);
  const { strip, imageSrc, imageSrc2, bookActive, bookInView } = view.area;
  const seriesKey = series?.path || series?.title || "";
  const { volume, chapterLabel } = view.labels;
  const translate = useTranslateOverlay({
    pages: bookActive ? bookInView : [imageSrc, imageSrc2].filter(Boolean),
    rtl: s.bubbleOrder === "rtl",
    allowed: !strip,
    series: seriesKey,
    title: series?.title ?? "",
    cover: (series?.path && root?.covers[series.path]) || "",
    book: view.area.bookPages,
    volumeTitle: volume ? `Vol. ${volume.n}` : chapterLabel || "Chapter",
  });
  const [dialog, setDialog] = useState<"notes" | "saved" | null>(null);

  const pluginOn = narratorPluginOn();
  const narrator = useNarrator({
    pages: bookActive ? bookInView : [imageSrc, imageSrc2].filter(Boolean),
    rtl: s.bubbleOrder === "rtl",
    next: ctl.nextReaderPage,
    enabled: pluginOn && !strip,
    translate,
    setAutoTurnOff: () => ctl.setAutoTurn(false),
  });
  const narratorShown = narrator.state.supported && pluginOn && !strip;
  const active = narrator.state.active;

  // N switches the narrator.
  const narratorToggle = narrator.ctl.toggle;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "n" || e.altKey || e.ctrlKey || e.metaKey || !ctl.acceptsKeys()) return;
      if (!narratorShown || typingInto(e)) return;
      e.preventDefault();
      narratorToggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ctl, narratorShown, narratorToggle]);

  // T switches the translation, beside the view's "?".
  const { supported, toggle } = translate;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key.toLowerCase() !== "t" || e.altKey || e.ctrlKey || e.metaKey || !ctl.acceptsKeys()) return;
      if (!supported || strip || typingInto(e)) return;
      e.preventDefault();
      toggle();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ctl, supported, strip, toggle]);

  return (
    <div
      ref={view.refs.rootRef}
      className={`pln-reader${frame.pinned ? " pln-pinned" : ""}${frame.showBars ? " pln-bars-open" : ""}${s.readerFullscreen ? " pln-fullscreen" : ""}${frame.edge ? " pln-near-edge" : ""}`}
      style={frame.style}
      onPointerMove={frame.onPointerMove}
    >
      <TopBar
        handle={handle}
        labels={view.labels}
        setPop={setPop}
        translate={translate}
        narrator={narratorShown ? narrator : undefined}
      />
      <PageArea
        handle={handle}
        view={view}
        over={(src) => {
          const bubbles = translate.bubbles(src);
          return (
            <>
              {bubbles && <BubbleLayer bubbles={bubbles} lang={translate.target} />}
              {active?.page === src && <NarratorFrame bubble={active.bubble} />}
            </>
          );
        }}
      />
      {translate.error && (
        <div className="pln-tr-page-error" role="alert">
          {translate.error}
        </div>
      )}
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
      {pop === "translate" && (
        <Popover className="pln-reader-translate" label="Translate menu" onClose={() => setPop(null)}>
          <TranslateMenu
            t={translate}
            onSettings={() => {
              setPop(null);
              root?.openSettings("translate");
            }}
            onNotes={() => {
              setPop(null);
              setDialog("notes");
            }}
            onSaved={() => {
              setPop(null);
              setDialog("saved");
            }}
          />
        </Popover>
      )}
      {pop === "narrator" && (
        <Popover className="pln-reader-narrator" label="Narrator voice and speed" onClose={() => setPop(null)}>
          <NarratorPopover narrator={narrator} bubbleOrder={s.bubbleOrder} onBubbleOrder={ctl.setBubbleOrder} />
        </Popover>
      )}
      <Suspense fallback={null}>
        {dialog === "saved" && (
          <TranslationHistory
            initialSeries={series?.path ?? ""}
            onClose={({ changed }) => {
              setDialog(null);
              if (changed) translate.reload();
            }}
          />
        )}
        {dialog === "notes" && (
          <SeriesNotesDialog title={series?.title ?? ""} translator={translate} onClose={() => setDialog(null)} />
        )}
      </Suspense>
      {pop === "shortcuts" && (
        <ShortcutList
          strip={pops.strip}
          translate={translate.supported}
          narrator={narratorShown}
          onClose={() => setPop(null)}
        />
      )}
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
