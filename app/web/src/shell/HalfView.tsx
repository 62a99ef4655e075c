// One half of the main area: its header bar when split, and its view, loaded on first use.
import { Component, Suspense, type ReactNode } from "react";
import { viewDef, type ViewDef } from "./views";
import type { Half } from "../frameState/viewState";

export function Spinner() {
  return (
    <div className="pln-loading" role="status" aria-label="Loading">
      <span className="pln-spinner" />
    </div>
  );
}

/** A view whose code fails to load (or that fails while drawing) leaves its half with the spinner; a quiet
 *  one (a part of the frame) draws nothing. */
export class ViewBoundary extends Component<{ children: ReactNode; quiet?: boolean }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown) {
    console.error(this.props.quiet ? "part failed:" : "view failed:", error);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return this.props.quiet ? null : <Spinner />;
  }
}

/** A part of the frame whose code loads on first use: nothing shows while it loads, nor if it cannot load
 *  (the page going away meanwhile, say), rather than the frame failing. */
export const LazyPart = ({ children }: { children: ReactNode }) => (
  <ViewBoundary quiet>
    <Suspense fallback={null}>{children}</Suspense>
  </ViewBoundary>
);

function LoadedView({ def, half }: { def: ViewDef | undefined; half: Half }) {
  // Views not in this build show the library, as their title does.
  const View = (def ?? viewDef("library")!).component;
  return (
    <ViewBoundary key={def?.id ?? "library"}>
      <Suspense fallback={<Spinner />}>
        <View half={half} />
      </Suspense>
    </ViewBoundary>
  );
}

interface Props {
  half: Half;
  view: string;
  title: string;
  split: boolean;
  focused: boolean;
  /** Header bars and views other than the reader are hidden in reader fullscreen. */
  fullscreen: boolean;
  /** Discover stays mounted in a half once it has been shown there. */
  keepDiscover: boolean;
  style?: React.CSSProperties;
  onFocus: () => void;
  onSwap: () => void;
  onClose: () => void;
}

export function HalfView({
  half,
  view,
  title,
  split,
  focused,
  fullscreen,
  keepDiscover,
  style,
  onFocus,
  onSwap,
  onClose,
}: Props) {
  const side = half === "a" ? " (left half)" : " (right half)";
  const hidden = fullscreen && view !== "reader";
  const showDiscover = view === "discover";
  return (
    <section
      className={`pln-half${split && focused ? " pln-half-focused" : ""}`}
      aria-label={split ? title + side : title}
      data-focused={split && focused ? "" : undefined}
      hidden={hidden}
      style={style}
      onPointerDown={onFocus}
      onFocus={onFocus}
    >
      {split && !fullscreen && (
        <header className="pln-half-header">
          <span className="pln-half-dot" aria-hidden="true" />
          <span className="pln-half-title">{title}</span>
          <button type="button" className="pln-half-btn" onClick={onSwap}>
            Swap halves
          </button>
          <button
            type="button"
            className="pln-half-btn"
            title={`Close ${title}`}
            aria-label={`Close ${title} half`}
            onClick={onClose}
          >
            ✕
          </button>
        </header>
      )}
      <div className="pln-half-body">
        {keepDiscover && (
          <div hidden={!showDiscover} className="pln-half-keep">
            <LoadedView def={viewDef("discover")} half={half} />
          </div>
        )}
        {!(keepDiscover && showDiscover) && <LoadedView key={view} def={viewDef(view)} half={half} />}
      </div>
    </section>
  );
}
