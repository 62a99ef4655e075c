// The one audio output for the program's sound effects: opened when the front end starts and resumed on the
// first key or pointer press, since the web view keeps audio silent until the user has done something.
let output: AudioContext | null | undefined;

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

/** Opens the output (once) and resumes it on the first key or pointer press. */
export function startEffectsAudio(): void {
  if (output !== undefined) return;
  output = open();
  if (!output) return;
  const resume = () => {
    window.removeEventListener("keydown", resume, true);
    window.removeEventListener("pointerdown", resume, true);
    void output?.resume().catch(() => {});
  };
  window.addEventListener("keydown", resume, true);
  window.addEventListener("pointerdown", resume, true);
}

/** The output, or null where the web view has none. */
export function effectsAudio(): AudioContext | null {
  if (output === undefined) startEffectsAudio();
  return output ?? null;
}
