// The views' area: one half, or two side by side with the divider between them.
import { useRef, useState } from "react";
import { PLACEHOLDER, isSplit, type Half } from "../frameState/viewState";
import type { ViewNav } from "./useViewNav";
import { HalfView } from "./HalfView";
import { clampRatio, readSplitRatio } from "./split";
import { SplitDivider } from "./SplitDivider";
import { useFrameSize } from "./useFrameSize";

interface Props {
  nav: ViewNav;
  /** The reader fills the window: no header bars, no divider. */
  fullscreen: boolean;
  title: (view: string) => string;
}

export function Halves({ nav, fullscreen, title }: Props) {
  const { state } = nav;
  const [ratio, setRatio] = useState(readSplitRatio);
  const mainRef = useRef<HTMLElement>(null);
  const shown = clampRatio(ratio, useFrameSize(mainRef));
  const split = isSplit(state);
  const halfProps = (h: Half) => {
    const view = state.halves[h]!;
    const widthShare = !split || fullscreen ? undefined : h === "a" ? shown : 1 - shown;
    return {
      half: h,
      view,
      title: title(view),
      split,
      focused: state.focused === h,
      fullscreen,
      keepDiscover: nav.keptDiscover[h],
      style: widthShare === undefined ? undefined : { flexBasis: `${widthShare * 100}%` },
      onFocus: () => nav.focusHalf(h),
      onSwap: nav.swapHalves,
      onClose: () => nav.closeHalf(h),
    };
  };
  return (
    <main ref={mainRef} className={`pln-main${split ? " pln-main-split" : ""}`}>
      <HalfView {...halfProps("a")} />
      {split && state.halves.b !== PLACEHOLDER && (
        <>
          {!fullscreen && <SplitDivider ratio={shown} setRatio={setRatio} container={mainRef} />}
          <HalfView {...halfProps("b")} />
        </>
      )}
    </main>
  );
}
