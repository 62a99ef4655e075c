// A folder chosen outside the library, refused where it was chosen: the refusal's sentence and the way to make
// the folder a library of its own.
import { outsideLibraryText } from "../../library/outsideLibrary";
import "./outsideLibrary.css";

interface Props {
  folder: string;
  onAdd: () => void;
  onDismiss: () => void;
}

export function OutsideLibrary({ folder, onAdd, onDismiss }: Props) {
  return (
    <div className="pln-outside-library" role="alert">
      <span>{outsideLibraryText(folder)}</span>
      <div className="pln-outside-library-actions">
        <button type="button" className="pln-btn pln-btn-sm pln-btn-accent" onClick={onAdd}>
          Add as library
        </button>
        <button type="button" className="pln-btn pln-btn-sm pln-btn-ghost" onClick={onDismiss}>
          Dismiss
        </button>
      </div>
    </div>
  );
}
