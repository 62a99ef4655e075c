// The reader's shortcut list: the keys and gestures each layout answers to, by group.
export type Shortcut = [group: string, keys: string[], meaning: string, gesture?: boolean];

/** The key that stands for a game controller, drawn as its icon. */
export const CONTROLLER = "Controller";

export function shortcutRows(strip: boolean, narrator: boolean, learn: boolean, translate = false): Shortcut[] {
  if (strip)
    return [
      ["Navigate", ["Scroll", "Space"], "Read down"],
      ["Navigate", ["←", "→"], "Previous / next chapter"],
      ["Navigate", ["Home", "End"], "Top / bottom of the chapter"],
      ["View", ["Ctrl", "scroll"], "Strip width"],
      ["View", ["F"], "Fullscreen"],
      ["More", ["P"], "Auto-turn"],
      ["More", ["Esc"], "Back to the series"],
      ["More", [CONTROLLER], "A game controller works too"],
    ];
  const rows: Shortcut[] = [
    ["Navigate", ["←", "→"], "Turn the page"],
    ["Navigate", ["Two-finger swipe"], "On a trackpad", true],
    ["Navigate", [CONTROLLER, "A", "B"], "With a controller"],
    ["View", ["Double-click"], "Zoom in or out", true],
    ["View", ["Drag"], "Pan a zoomed page", true],
    ["View", ["F"], "Fullscreen"],
    ["More", ["P"], "Auto-turn"],
  ];
  if (translate) rows.push(["More", ["T"], "Translate"]);
  if (narrator) rows.push(["More", ["N"], "Narrate"]);
  if (learn) rows.push(["More", ["L"], "Learn"]);
  rows.push(["More", ["Esc"], "Back to the series"]);
  return rows;
}
