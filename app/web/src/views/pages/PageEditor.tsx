// The page editor: every page of a unit as a tile, edited on a working copy, saved in one go. Its state is
// pageEdit/usePageEditor; this screen lays out the head, the grid, the selection bar and the preview.
import { useRef } from "react";
import { setCrop } from "../../pageEdit/editorModel";
import { usePageEditor, type PageEditorInput } from "../../pageEdit/usePageEditor";
import { EditorHeader } from "./EditorHeader";
import { EditorSelectionBar } from "./EditorSelectionBar";
import { PageGrid } from "./PageGrid";
import { PagePreview } from "./PagePreview";
import "../../browse/browse.css";
import "./pages.css";

export default function PageEditor(props: PageEditorInput) {
  const ed = usePageEditor(props);
  const grid = useRef<HTMLDivElement>(null);
  const { tiles, sel, preview, editTiles } = ed;
  const previewTile = preview !== null ? tiles.find((t) => t.id === preview) : undefined;
  const scrollTo = (id: number) =>
    grid.current?.querySelector(`[data-tile="${id}"]`)?.scrollIntoView?.({ block: "center" });

  return (
    <div className="pln-pe" role="dialog" aria-label="Page editor">
      <EditorHeader ed={ed} />
      <PageGrid ed={ed} grid={grid} />
      {ed.editable && sel.size > 0 && <EditorSelectionBar ed={ed} />}
      {previewTile && (
        <PagePreview
          tile={previewTile}
          page={ed.pages[previewTile.src]}
          ratio={ed.ratioOf(previewTile)}
          tiles={tiles}
          numbers={ed.numbers}
          kept={ed.kept}
          editable={ed.editable}
          selected={sel}
          trimming={ed.trimming}
          onGo={ed.setPreview}
          onClose={() => ed.closePreview(previewTile.id, scrollTo)}
          onSelect={() => ed.mark(previewTile.id, false)}
          onRotate={(d) => ed.rotate(d, new Set([previewTile.id]))}
          onDelete={() => ed.toggleDelete(new Set([previewTile.id]))}
          onCrop={(c) => editTiles((t) => setCrop(t, new Set([previewTile.id]), c))}
          onCropSelected={(c) =>
            editTiles((t) => setCrop(t, new Set([...sel].filter((id) => id !== previewTile.id)), c))
          }
          onTrim={() => void ed.trim(new Set([previewTile.id]))}
        />
      )}
    </div>
  );
}
