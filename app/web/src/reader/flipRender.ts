// The page-curl package redraws the book at display rate for ever, from its first book on and after the book
// is destroyed: an idle reader kept a core busy. The book is built with that loop left unstarted, and its
// renderer is driven here a frame at a time, only while a page moves (a fold under the pointer, a flip).

/** The parts of the package's renderer a frame needs: one frame's drawing, the animation and its clock. */
interface FlipRenderer {
  render(timer: number): void;
  animation: { startedAt: number } | null;
  timer: number;
}

export interface FlipBook {
  getRender(): unknown;
  getState(): string;
}

export interface FrameClock {
  request(draw: (timer: number) => void): number;
  cancel(id: number): void;
}

const browserClock: FrameClock = {
  request: (draw) => requestAnimationFrame(draw),
  cancel: (id) => cancelAnimationFrame(id),
};

/** Runs `build` (the package's loadFromHTML) with the package's own endless loop never scheduled. */
export function withoutOwnLoop<T>(build: () => T): T {
  const real = window.requestAnimationFrame;
  window.requestAnimationFrame = () => 0;
  try {
    return build();
  } finally {
    window.requestAnimationFrame = real;
  }
}

export interface FlipFrames {
  /** Something may move (an input, a flip, a resize): draw until it has stopped. */
  kick(): void;
  /** Leaving book mode: no frame is drawn again. */
  stop(): void;
  readonly running: boolean;
}

export function driveFlip(book: FlipBook, clock: FrameClock = browserClock): FlipFrames {
  const render = book.getRender() as FlipRenderer;
  let frame = 0;
  let stopped = false;
  const moving = () => render.animation !== null || book.getState() !== "read";
  // The package times a flip from the last frame drawn: after an idle spell that frame is long past, and the
  // flip would end at its first frame. The first frame after a pause starts it afresh, at that frame's own time
  // (a frame's time can lie before the moment it was asked for).
  let resumed = false;
  const tick = (timer: number) => {
    frame = 0;
    if (stopped) return;
    if (resumed) {
      resumed = false;
      render.timer = timer;
      if (render.animation) render.animation.startedAt = timer;
    }
    render.render(timer);
    if (moving()) frame = clock.request(tick);
  };
  return {
    kick() {
      if (stopped || frame) return;
      resumed = true;
      frame = clock.request(tick);
    },
    stop() {
      stopped = true;
      if (frame) clock.cancel(frame);
      frame = 0;
    },
    get running() {
      return frame !== 0;
    },
  };
}
