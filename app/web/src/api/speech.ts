// The system's voices (espeak-ng in the back end) and the one audio output the narrator speaks through:
// system speech and the engines' audio play on the same audio context, one sound at a time.
import { call, callOr, desktopOnly } from "../transport/command";

export interface SystemVoice {
  name: string;
  /** BCP 47, such as "en-US". */
  lang: string;
  default: boolean;
}

export interface SpeakOptions {
  voice?: string;
  lang?: string;
  /** 0.6-1.8 times the normal pace. */
  rate?: number;
  onEnd?: () => void;
  onError?: (message: string) => void;
}

type AudioContextCtor = new () => AudioContext;

let context: AudioContext | null = null;
let playing: { source: AudioBufferSourceNode | null; finish: () => void } | null = null;
let generation = 0;

const message = (e: unknown): string =>
  (typeof e === "string" ? e : e instanceof Error ? e.message : String(e)).replace(/^Error: /, "");

/** The narrator's audio context: made on first use (after the user's gesture) and resumed when suspended;
 *  none where the web view has none. */
export function speechAudioContext(): AudioContext | null {
  if (!context) {
    const w = globalThis as unknown as { AudioContext?: AudioContextCtor; webkitAudioContext?: AudioContextCtor };
    const Ctor = w.AudioContext ?? w.webkitAudioContext;
    if (!Ctor) return null;
    context = new Ctor();
  }
  if (context.state === "suspended") void context.resume().catch(() => {});
  return context;
}

/** The voices of this computer; empty outside the shell or when none can be listed. */
export const getVoices = (): Promise<SystemVoice[]> => callOr<SystemVoice[]>("plugin:speech|voices", undefined, []);

/** Audio bytes (WAV, MP3) decoded and played through the narrator's context, replacing what plays now.
 *  onEnd when it has played (or was cancelled), onError when it cannot be decoded or played. */
export function playAudio(bytes: ArrayBuffer, options: Pick<SpeakOptions, "onEnd" | "onError"> = {}): void {
  cancel();
  startPlaying(++generation, bytes, options);
}

function startPlaying(gen: number, bytes: ArrayBuffer, { onEnd, onError }: Pick<SpeakOptions, "onEnd" | "onError">) {
  const ctx = speechAudioContext();
  if (!ctx) {
    onError?.("This window cannot play sound.");
    return;
  }
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    if (playing?.finish === finish) playing = null;
    onEnd?.();
  };
  playing = { source: null, finish };
  ctx.decodeAudioData(bytes.slice(0)).then(
    (buffer) => {
      if (gen !== generation || done) return;
      const source = ctx.createBufferSource();
      source.buffer = buffer;
      source.connect(ctx.destination);
      source.onended = finish;
      if (playing?.finish === finish) playing.source = source;
      source.start();
    },
    (e: unknown) => {
      if (gen !== generation || done) return;
      done = true;
      if (playing?.finish === finish) playing = null;
      onError?.(message(e));
    },
  );
}

/** Speaks the text with a system voice (by name, else the language's); replaces what plays now. */
export function speak(text: string, options: SpeakOptions = {}): void {
  cancel();
  const gen = ++generation;
  const { voice, lang, rate, onEnd, onError } = options;
  // Until the audio arrives, cancelling still ends this utterance.
  let done = false;
  const pending = () => {
    if (done) return;
    done = true;
    onEnd?.();
  };
  playing = { source: null, finish: pending };
  call<ArrayBuffer>(
    "plugin:speech|speak",
    { text, voice: voice || null, lang: lang || null, rate: rate ?? 1 },
    desktopOnly("System voices speak in the desktop app."),
  ).then(
    (bytes) => {
      if (gen !== generation || done) return;
      done = true;
      startPlaying(gen, bytes, { onEnd, onError });
    },
    (e: unknown) => {
      if (gen !== generation || done) return;
      done = true;
      playing = null;
      onError?.(message(e));
    },
  );
}

/** Stops what plays (or is about to): its onEnd runs once. */
export function cancel(): void {
  generation++;
  const p = playing;
  playing = null;
  if (!p) return;
  try {
    p.source?.stop();
  } catch {
    /* not started yet, or already ended */
  }
  p.finish();
}
