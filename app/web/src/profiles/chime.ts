// The badge chime, synthesized: a rising sweep, an arpeggio of triangle notes (one more for gold badges),
// six sparkles and a high glide, each tone with a short exponential attack and decay.

export interface Tone {
  type: OscillatorType;
  /** Hz at the start. */
  freq: number;
  /** Hz reached at the end, for a glide. */
  glideTo?: number;
  /** Seconds after the chime starts. */
  start: number;
  duration: number;
  gain: number;
}

export const MASTER_GAIN = 0.8;
const ATTACK = 0.012;
const NOTES = [659.25, 987.77, 1318.51];
const GOLD_NOTES = [659.25, 830.61, 987.77, 1318.51];
const SPARKLES = [2093, 2637, 3136, 2349, 2794, 3520];

export function chimeTones(gold: boolean): Tone[] {
  const tones: Tone[] = [{ type: "sine", freq: 330, glideTo: 330 * 2.6, start: 0.15, duration: 0.32, gain: 0.12 }];
  (gold ? GOLD_NOTES : NOTES).forEach((freq, i) => {
    const start = 0.44 + i * 0.06;
    const duration = 1.1 - i * 0.1;
    const gain = 0.13 * 0.8 ** i;
    tones.push({ type: "triangle", freq, start, duration, gain });
    tones.push({ type: "sine", freq: freq * 2, start, duration, gain: gain * 0.25 });
  });
  SPARKLES.forEach((freq, i) => tones.push({ type: "sine", freq, start: 0.62 + i * 0.07, duration: 0.12, gain: 0.04 }));
  tones.push({ type: "sine", freq: 2637, glideTo: 2637 * 1.5, start: 1.0, duration: 0.45, gain: 0.035 });
  return tones;
}

/** What the chime needs of an audio context; a recording stand-in in tests. */
export type ChimeContext = Pick<BaseAudioContext, "currentTime" | "destination" | "createGain" | "createOscillator">;

/** How long the chime sounds, to its last tone's end. */
export const chimeSeconds = (gold: boolean): number => Math.max(...chimeTones(gold).map((t) => t.start + t.duration));

export function playChime(ctx: ChimeContext, gold: boolean): void {
  const master = ctx.createGain();
  master.gain.value = MASTER_GAIN;
  master.connect(ctx.destination);
  const t0 = ctx.currentTime;
  for (const tone of chimeTones(gold)) {
    const start = t0 + tone.start;
    const end = start + tone.duration;
    const osc = ctx.createOscillator();
    osc.type = tone.type;
    osc.frequency.setValueAtTime(tone.freq, start);
    if (tone.glideTo) osc.frequency.exponentialRampToValueAtTime(tone.glideTo, end);
    const env = ctx.createGain();
    env.gain.setValueAtTime(0.0001, start);
    env.gain.exponentialRampToValueAtTime(tone.gain, start + ATTACK);
    env.gain.exponentialRampToValueAtTime(0.0001, end);
    osc.connect(env);
    env.connect(master);
    osc.start(start);
    osc.stop(end + 0.02);
  }
}
