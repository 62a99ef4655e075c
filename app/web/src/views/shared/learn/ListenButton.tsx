// A listen button: speaks its text, and is left out where no voice can speak.
import { Icon } from "../../../controls/Icon";
export function ListenButton({
  text,
  speak,
  label = "Listen",
}: {
  text: string;
  speak: ((text: string) => void) | null;
  label?: string;
}) {
  if (!speak) return null;
  return (
    <button type="button" className="pln-btn pln-btn-ghost pln-btn-sm" aria-label={label} onClick={() => speak(text)}>
      <Icon name="speaker" size={16} />
    </button>
  );
}
