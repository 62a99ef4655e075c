// The one audio output for the program's sound effects: opened when the front end starts and resumed on the
// first key or pointer press, since the web view keeps audio silent until the user has done something. A
// running output keeps the web view's audio thread mixing silence (several per cent of a core while the
// window is idle), so it is suspended whenever no effect is sounding.
let output: AudioContext | null | undefined;
// Effects sounding now: the output is suspended once none is.
let sounding = 0;

function open(): AudioContext | null {
  const Ctor =
    typeof window === "undefined"
      ? undefined
      : (window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext);
  if (!Ctor) return null;
  try {
    return new Ctor();
  } catch {
    return null;
  }
}

const quiet = (out: AudioContext) => {
  if (sounding === 0) void out.suspend?.().catch(() => {});
};

/** Opens the output (once) and resumes it on the first key or pointer press. */
export function startEffectsAudio(): void {
  if (output !== undefined) return;
  output = open();
  if (!output) return;
  const out = output;
  quiet(out);
  const resume = () => {
    window.removeEventListener("keydown", resume, true);
    window.removeEventListener("pointerdown", resume, true);
    // Resumed within the press, which is what lets it sound later; quiet again until an effect plays.
    void out
      .resume()
      .then(() => quiet(out))
      .catch(() => {});
  };
  window.addEventListener("keydown", resume, true);
  window.addEventListener("pointerdown", resume, true);
}

/** The output, or null where the web view has none. */
export function effectsAudio(): AudioContext | null {
  if (output === undefined) startEffectsAudio();
  return output ?? null;
}

/** Plays `play` on the output, running it for `seconds` and suspending it afterwards; nothing without one. */
export function playEffect(play: (out: AudioContext) => void, seconds: number): void {
  const out = effectsAudio();
  if (!out) return;
  sounding++;
  const done = () => {
    sounding--;
    quiet(out);
  };
  void out
    .resume()
    .then(() => {
      play(out);
      setTimeout(done, seconds * 1000 + 100);
    })
    .catch(done);
}
