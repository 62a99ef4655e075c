// Controller buttons: standard indices, kinds and their button names, and the left stick as a D-pad.
export const BTN = {
  A: 0,
  B: 1,
  X: 2,
  Y: 3,
  LB: 4,
  RB: 5,
  LT: 6,
  RT: 7,
  SELECT: 8,
  START: 9,
  LS: 10,
  RS: 11,
  UP: 12,
  DOWN: 13,
  LEFT: 14,
  RIGHT: 15,
  HOME: 16,
} as const;

export type PadKind = "xbox" | "playstation" | "nintendo" | "generic";

export const KIND_LABEL: Record<PadKind, string> = {
  xbox: "Xbox controller",
  playstation: "PlayStation controller",
  nintendo: "Nintendo controller",
  generic: "Game controller",
};

const DPAD = ["D-pad ↑", "D-pad ↓", "D-pad ←", "D-pad →"];
const NAMES: Record<Exclude<PadKind, "generic">, string[]> = {
  xbox: ["A", "B", "X", "Y", "LB", "RB", "LT", "RT", "View", "Menu", "LS", "RS", ...DPAD, "Xbox"],
  playstation: ["✕", "○", "□", "△", "L1", "R1", "L2", "R2", "Create", "Options", "L3", "R3", ...DPAD, "PS"],
  nintendo: ["B", "A", "Y", "X", "L", "R", "ZL", "ZR", "−", "+", "LS", "RS", ...DPAD, "Home"],
};

export const FACE_COLOURS: Partial<Record<PadKind, string[]>> = {
  xbox: ["#5fbf3b", "#e5483d", "#3d8fe5", "#e8b923"],
  playstation: ["#7aa7e8", "#e87a8c", "#d98ad6", "#4fc4a5"],
};

export function buttonName(kind: PadKind, index: number): string {
  return NAMES[kind === "generic" ? "xbox" : kind][index] ?? `Button ${index + 1}`;
}

export function padKind(id: string): PadKind {
  const s = id.toLowerCase();
  if (/xbox|xinput|vendor: 045e/.test(s) || s.startsWith("45e-")) return "xbox";
  if (
    /playstation|dualsense|dualshock|vendor: 054c/.test(s) ||
    s.startsWith("54c-") ||
    s.startsWith("wireless controller")
  )
    return "playstation";
  if (/nintendo|switch|pro controller|joy-con|joycon|vendor: 057e/.test(s) || s.startsWith("57e-")) return "nintendo";
  return "generic";
}

export function padName(id: string): string {
  const name = id
    .replace(/\s*\((standard gamepad|vendor:)[^)]*\)\s*$/i, "")
    .replace(/^[0-9a-f]{1,4}-[0-9a-f]{1,4}-/i, "")
    .trim();
  return name || KIND_LABEL[padKind(id)];
}

export const isHeld = (b: { pressed: boolean; value: number } | undefined) => !!b && (b.pressed || b.value > 0.5);

/** The stick's four directions with hysteresis: on beyond 0.6, off again only inside 0.3. */
export interface StickState {
  up: boolean;
  down: boolean;
  left: boolean;
  right: boolean;
}
export const STICK_OFF: StickState = { up: false, down: false, left: false, right: false };

export function stickStep(prev: StickState, x: number, y: number): StickState {
  const axis = (on: boolean, v: number) => (on ? v > 0.3 : v > 0.6);
  return { left: axis(prev.left, -x), right: axis(prev.right, x), up: axis(prev.up, -y), down: axis(prev.down, y) };
}

/** Held button indices of a controller, the stick's directions counted as the D-pad. */
export function heldButtons(pad: Pick<Gamepad, "buttons" | "axes">, stick: StickState): Set<number> {
  const held = new Set<number>();
  pad.buttons.forEach((b, i) => isHeld(b) && held.add(i));
  if (stick.up) held.add(BTN.UP);
  if (stick.down) held.add(BTN.DOWN);
  if (stick.left) held.add(BTN.LEFT);
  if (stick.right) held.add(BTN.RIGHT);
  return held;
}
