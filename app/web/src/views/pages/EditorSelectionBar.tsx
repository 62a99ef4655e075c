// The actions on the selected pages: rotate, order, move to a chapter, spreads, crop, delete or restore.
import { SelectionBar, SelectionButton, SelectionMenu, type MenuItem } from "../../controls/SelectionBar";
import { allDeleted, makeCover, moveToChapter, moveToEnd, reverseSelected, setCrop } from "../../pageEdit/editorModel";
import type { PageEditorState } from "../../pageEdit/usePageEditor";

export function EditorSelectionBar({ ed }: { ed: PageEditorState }) {
  const { tiles, chapters, sel, rtl, trimming, edit, editTiles } = ed;
  const chosen = tiles.filter((t) => sel.has(t.id));
  const anyWhole = chosen.some((t) => !t.half && !t.deleted);
  const anyHalf = chosen.some((t) => !!t.half);
  const anyCrop = chosen.some((t) => !!t.crop);
  const restoring = allDeleted(tiles, sel);
  const orderItems: MenuItem[] = [
    { label: "Make cover", hint: "first page", onClick: () => editTiles((t) => makeCover(t, sel)) },
    { label: "Move to end", onClick: () => edit((w) => ({ ...w, tiles: moveToEnd(w, sel) })) },
    { label: "Reverse order", hidden: sel.size < 2, onClick: () => editTiles((t) => reverseSelected(t, sel)) },
    { divider: true },
    { label: "New volume from here", onClick: () => void ed.newVolume() },
  ];
  const moveItems: MenuItem[] = chapters.map((c, k) => ({
    label: c.isNew ? `${c.label} (new)` : c.label,
    onClick: () => editTiles((t) => moveToChapter(t, sel, k)),
  }));
  const spreadItems: MenuItem[] = [
    { label: "Split into two pages", hidden: !anyWhole, onClick: ed.splitSelected },
    { label: "Join the halves", hidden: !anyHalf, onClick: ed.join },
    { divider: true, hidden: !anyWhole },
    { label: "Right half first", hidden: !anyWhole, checked: rtl, onClick: () => ed.setOrder(true) },
    { label: "Left half first", hidden: !anyWhole, checked: !rtl, onClick: () => ed.setOrder(false) },
  ];
  const cropItems: MenuItem[] = [
    { label: "Auto-trim borders", hint: "white or black", onClick: () => void ed.trim(new Set(sel)) },
    { label: "Clear crop", hidden: !anyCrop, onClick: () => editTiles((t) => setCrop(t, sel, undefined)) },
  ];
  return (
    <div className="pln-pe-selbar">
      <SelectionBar count={sel.size} onClear={ed.clear}>
        <SelectionButton label="Rotate left (Shift+R)" icon="⟲" iconOnly onClick={() => ed.rotate(-90)} />
        <SelectionButton label="Rotate right (R)" icon="⟳" iconOnly onClick={() => ed.rotate(90)} />
        <SelectionMenu label="Order" items={orderItems} />
        {chapters.length > 1 && <SelectionMenu label="Move to" items={moveItems} />}
        <SelectionMenu label="Spread" items={spreadItems} />
        <SelectionMenu label={trimming ? "Trimming…" : "Crop"} items={trimming ? [] : cropItems} />
        <SelectionButton
          label={restoring ? "Restore" : "Delete"}
          tone={restoring ? undefined : "danger"}
          title="Delete / Backspace"
          onClick={() => ed.toggleDelete()}
        />
      </SelectionBar>
    </div>
  );
}
