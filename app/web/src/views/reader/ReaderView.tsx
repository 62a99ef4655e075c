// The reader view: the page area framed by the top and bottom bars, and the pop-overs. Its own state is
// useReaderView's; it draws the controller's state and hands choices back to it. Features add layers over
// the pages through the handle's overlay slot.
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { useLibraryRootOrNull, useNavOrNull } from "../../frameState/context";
import { useReader } from "../../reader/useReaderController";
import { typingInto, useReaderView } from "../../reader/useReaderView";
import { LearnLayer } from "./learn/LearnLayer";
import { LearnMenu } from "./learn/LearnMenu";
import { LearnPanel } from "./learn/LearnPanel";
import { useLearn } from "../../learn/useLearn";
import { languageName } from "../../translate/languages";
import { BubbleLayer } from "./translate/BubbleLayer";
import { TranslateMenu } from "./translate/TranslateMenu";
import { useTranslateOverlay } from "../../translate/overlay/useTranslateOverlay";
import { PairNeeded } from "./translate/PairNeeded";
import { narratorPluginOn, useNarrator } from "../../narrator/useNarrator";
import { roomClient } from "../../together/roomClient";
import { useNextSaysReady } from "../../together/useRoomLayer";
import { useEndCard } from "./useEndCard";
import { BottomBar } from "./BottomBar";
import { EndCard } from "./EndCard";
import { NarratorFrame } from "./NarratorFrame";
import { NarratorPopover } from "./NarratorPopover";
import { PageArea } from "./PageArea";
import { SecondsPicker, SettingsPanel, ShortcutList, Popover } from "./Panels";
import { TopBar } from "./TopBar";
import { useReaderTogether } from "./together/useReaderTogether";
import { useRoomPanelParts } from "./room/useRoomPanelParts";
import "./reader.css";

const TranslationHistory = lazy(() => import("../shared/history/TranslationHistory"));
const SeriesNotesDialog = lazy(() => import("./notes/SeriesNotesDialog"));
const VocabularyDialog = lazy(() => import("../shared/learn/VocabularyDialog"));

export default function ReaderView() {
  const handle = useReader();
  const { ctl, state: s, series } = handle;
  const view = useReaderView(handle);
  const { frame, pops } = view;
  const { pop, setPop } = pops;
  const secs = s.autoTurnSecs;
  const covers = useLibraryRootOrNull()?.covers;
  const nav = useNavOrNull();
  const { strip, imageSrc, imageSrc2, bookActive, bookInView } = view.area;
  const seriesKey = series?.path || series?.title || "";
  const { volume, chapterLabel } = view.labels;
  const translate = useTranslateOverlay({
    pages: bookActive ? bookInView : [imageSrc, imageSrc2].filter(Boolean),
    rtl: s.bubbleOrder === "rtl",
    allowed: !strip,
    series: seriesKey,
    title: series?.title ?? "",
    cover: (series?.path && covers?.[series.path]) || "",
    book: view.area.bookPages,
    volumeTitle: volume ? `Vol. ${volume.n}` : chapterLabel || "Chapter",
  });
  const learn = useLearn({
    pages: [imageSrc, imageSrc2].filter(Boolean),
    rtl: s.bubbleOrder === "rtl",
    allowed: !strip && !bookActive,
    series: seriesKey,
    title: series?.title ?? "",
    cover: (series?.path && covers?.[series.path]) || "",
    book: view.area.bookPages,
    volumeTitle: volume ? `Vol. ${volume.n}` : chapterLabel || "Chapter",
    translated: translate.bubbles,
  });
  const [dialog, setDialog] = useState<"notes" | "saved" | "vocabulary" | null>(null);

  const pluginOn = narratorPluginOn();
  const endCard = useEndCard(handle);
  const readyNext = useNextSaysReady(roomClient());
  const narrator = useNarrator({
    pages: bookActive ? bookInView : [imageSrc, imageSrc2].filter(Boolean),
    rtl: s.bubbleOrder === "rtl",
    next: ctl.nextReaderPage,
    // Paused while the end card shows: there is nothing further to read aloud.
    enabled: pluginOn && !strip && !endCard,
    translate,
    setAutoTurnOff: () => ctl.setAutoTurn(false),
  });
  const narratorShown = narrator.state.supported && pluginOn && !strip;
  const active = narrator.state.active;

  // T, L and N switch the translation, Learn and the narrator, beside the view's "?".
  const { supported, press } = translate;
  const { notify } = handle;
  // The key's press says the state it leaves, as the bar's button (maybe hidden) would show it.
  const translateKey = useCallback(
    () => notify(press() ? "Translation on — press T again to turn it off" : "Translation off"),
    [notify, press],
  );
  const learnToggle = learn.supported && !strip && !bookActive ? learn.toggle : null;
  const narratorToggle = narratorShown ? narrator.ctl.toggle : null;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey || e.ctrlKey || e.metaKey || !ctl.acceptsKeys() || strip || typingInto(e)) return;
      const key = e.key.toLowerCase();
      const act =
        key === "t" && supported ? translateKey : key === "l" ? learnToggle : key === "n" ? narratorToggle : null;
      if (!act) return;
      e.preventDefault();
      act();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [ctl, supported, strip, translateKey, learnToggle, narratorToggle]);
  const roomParts = useRoomPanelParts(handle);
  const together = useReaderTogether({ pop, setPop, page: s.reader?.page_index ?? null, ...roomParts });
  const status = translate.waiting ? `Translating into ${languageName(translate.target)}…` : learn.status;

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
        learn={learn}
        book={bookActive}
        narrator={narratorShown ? narrator : undefined}
        together={together.button}
      />
      <PageArea
        handle={handle}
        view={view}
        nextTitle={readyNext ? "Ready for the next page" : "Next page"}
        card={endCard && <EndCard api={endCard} />}
        over={(src) => {
          const bubbles = translate.bubbles(src);
          return (
            <>
              {bubbles && <BubbleLayer bubbles={bubbles} lang={translate.target} />}
              {learn.on && (
                <LearnLayer
                  bubbles={learn.finder.bubbles(src)}
                  quiet={learn.settings.outlines === "picked"}
                  picked={learn.pick?.page === src ? learn.pick.box : null}
                  saved={learn.saved}
                  onPick={(box) => learn.choose(src, box)}
                />
              )}
              {active?.page === src && <NarratorFrame bubble={active.bubble} />}
            </>
          );
        }}
      />
      {status && (
        <div className="pln-reader-status" role="status">
          {status}
        </div>
      )}
      {learn.pick && (
        <LearnPanel
          pick={learn.pick}
          series={seriesKey}
          seriesTitle={series?.title ?? ""}
          chapter={chapterLabel}
          onClose={learn.close}
          onVocabulary={() => setDialog("vocabulary")}
        />
      )}
      {pop !== "translate" && <PairNeeded t={translate} />}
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
              nav?.openSettings("translate");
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
      {together.panel}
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
        {dialog === "vocabulary" && <VocabularyDialog onClose={() => setDialog(null)} />}
      </Suspense>
      {pop === "learn" && (
        <Popover className="pln-reader-learn" label="Learn menu" onClose={() => setPop(null)}>
          <LearnMenu
            volumeJob={learn.volumeJob}
            setWholeVolume={learn.setWholeVolume}
            onVocabulary={() => {
              setPop(null);
              setDialog("vocabulary");
            }}
          />
        </Popover>
      )}
      {pop === "shortcuts" && (
        <ShortcutList
          strip={pops.strip}
          translate={translate.supported}
          learn={learn.supported}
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
