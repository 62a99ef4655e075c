// The front end's frame: title bar, navigation rail, one view or two side by side, the overlays, the dialogs
// and toasts. The features and the ports between them are made in `useFeatureRoots`; this only lays out.
import { lazy, Suspense, useState } from "react";
import { ConfirmDialog } from "../controls/ConfirmDialog";
import { ToastProvider, useToasts } from "../controls/toasts";
import { useGamepadLoaded } from "../gamepad/useGamepad";
import { FeatureProviders } from "../frameState/context";
import { inReader } from "../frameState/viewState";
import { ReaderContext } from "../reader/useReaderController";
import { WelcomeTour } from "../views/notify/WelcomeTour";
import { OpeningOverlay } from "../views/reader/OpeningOverlay";
import { OrganizeHost } from "../views/organize/OrganizeHost";
import { DownloadDialogs } from "../views/downloads/DownloadDialogs";
import { Rail } from "./rail/Rail";
import { TitleBar } from "./titlebar/TitleBar";
import { Halves } from "./Halves";
import { offeredView, useFeatureRoots } from "./useFeatureRoots";

import { LazyPart } from "./HalfView";

export { ViewBoundary } from "./HalfView";
export { DEFAULT_VERSION } from "./useStartup";

const AddLibraryDialog = lazy(() => import("../views/addLibrary/AddLibraryDialog"));
const SignInOverlay = lazy(() => import("../views/signIn/SignInOverlay"));
const RankingsDialog = lazy(() =>
  import("../views/social/RankingsDialog").then((m) => ({ default: m.RankingsDialog })),
);
// The player's code loads only once Music is switched on.
const FloatingPlayer = lazy(() => import("../views/music/FloatingPlayer").then((m) => ({ default: m.FloatingPlayer })));
const VideoTile = lazy(() => import("../views/music/VideoTile").then((m) => ({ default: m.VideoTile })));
const MusicRoot = lazy(() => import("./MusicRoot"));
// The controller's hints and keyboard load with its code, once one connects.
const GamepadHints = lazy(() => import("../views/gamepad/HintStrip").then((m) => ({ default: m.GamepadHints })));
const OnScreenKeyboard = lazy(() =>
  import("../views/gamepad/OnScreenKeyboard").then((m) => ({ default: m.OnScreenKeyboard })),
);
const BadgeCelebration = lazy(() =>
  import("../views/badges/BadgeCelebration").then((m) => ({ default: m.BadgeCelebration })),
);

function App() {
  const toasts = useToasts();
  const f = useFeatureRoots();
  const [railShift, setRailShift] = useState(0);
  const { features, reader, nav, fullscreen, addLibrary, signIn, badgeParty, rankings, dialogs } = f;
  const { account, catalogue } = features;
  const { library } = features.library;
  const { openView } = features.nav;
  const active = nav.active;
  const padLoaded = useGamepadLoaded();

  return (
    <FeatureProviders features={features}>
      <ReaderContext.Provider value={reader}>
        <div className={`pln-app${fullscreen ? " pln-reader-fullscreen" : ""}`}>
          {!fullscreen && <TitleBar title={f.title(active)} />}
          <div className="pln-body">
            {!fullscreen && <Rail open={f.openFromRail} onShift={setRailShift} marks={f.railMarks} />}
            <div
              className="pln-main-column"
              style={railShift && !fullscreen ? { transform: `translateX(${railShift}px)` } : undefined}
            >
              {!fullscreen && f.strip}
              <Halves nav={nav} fullscreen={fullscreen} title={f.title} />
            </div>
          </div>
        </div>
        {f.musicOn && (
          <LazyPart>
            <MusicRoot />
          </LazyPart>
        )}
        {f.musicOn && (
          <LazyPart>
            {!fullscreen && <FloatingPlayer />}
            <VideoTile />
          </LazyPart>
        )}
        {reader.opening && <OpeningOverlay name={reader.opening} />}
        <WelcomeTour
          paused={inReader(nav.state) || !!reader.opening || !reader.filesChecked}
          hasFolder={library.folders.roots.length > 0}
          offered={offeredView}
          openView={openView}
          chooseFolder={library.folders.chooseFolder}
          onError={toasts.error}
          signIn={account.showSignIn}
          catalogue={catalogue.list.length > 0}
        />
        {addLibrary.shown && (
          <Suspense fallback={null}>
            <AddLibraryDialog
              onClose={addLibrary.close}
              chooseFolder={library.folders.chooseFolder}
              addLibraryFolder={library.folders.addLibraryFolder}
            />
          </Suspense>
        )}
        {signIn.shown && (
          <Suspense fallback={null}>
            <SignInOverlay account={account} onClose={signIn.hide} onLinked={signIn.onLinked} />
          </Suspense>
        )}
        {badgeParty.celebrate.length > 0 && (
          <Suspense fallback={null}>
            <BadgeCelebration badges={badgeParty.celebrate} onDone={badgeParty.done} onSeeBadges={f.openProfile} />
          </Suspense>
        )}
        {padLoaded && (
          <LazyPart>
            <GamepadHints activeView={active} />
            <OnScreenKeyboard />
          </LazyPart>
        )}
        {dialogs.update}
        <OrganizeHost toasts={toasts} />
        {dialogs.pages}
        <DownloadDialogs state={dialogs.downloads} />
        {dialogs.community}
        {dialogs.room}
        {rankings.board && (
          <Suspense fallback={null}>
            <RankingsDialog
              board={rankings.board}
              ownName={rankings.ownName}
              onClose={rankings.close}
              openProfile={(name) => {
                rankings.close();
                rankings.openReader(name);
              }}
            />
          </Suspense>
        )}
        {f.confirm.dialog && (
          <ConfirmDialog key={f.confirm.dialog.id} request={f.confirm.dialog.request} onClose={f.confirm.close} />
        )}
      </ReaderContext.Provider>
    </FeatureProviders>
  );
}

export function Root() {
  return (
    <ToastProvider>
      <App />
    </ToastProvider>
  );
}
