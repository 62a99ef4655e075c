// Chips that jump to the page's sections and light up the one being read as the page scrolls.
import { useEffect, useState, type RefObject } from "react";
import { scrollParent } from "../../browse/scrollParent";

export interface Chip {
  id: string;
  label: string;
  count?: number;
}

/** A section counts as being read once its top passes this far below the scroll box's top. */
const READING_LINE = 96;

export function SectionChips({
  chips,
  view,
  onPick,
}: {
  chips: Chip[];
  view: RefObject<HTMLElement | null>;
  onPick: (id: string) => void;
}) {
  const [current, setCurrent] = useState(chips[0]?.id ?? "");
  const ids = chips.map((c) => c.id).join(" ");
  useEffect(() => {
    const box = scrollParent(view.current);
    const target: HTMLElement | Window = box ?? window;
    const onScroll = () => {
      const top = (box?.getBoundingClientRect().top ?? 0) + READING_LINE;
      let at = ids.split(" ")[0] ?? "";
      for (const id of ids.split(" ")) {
        const el = view.current?.querySelector(`[data-social="${id}"]`);
        if (el && el.getBoundingClientRect().top <= top) at = id;
      }
      setCurrent(at);
    };
    onScroll();
    target.addEventListener("scroll", onScroll, { passive: true });
    return () => target.removeEventListener("scroll", onScroll);
  }, [ids, view]);
  return (
    <nav className="pln-social-chips" aria-label="Sections of the page">
      {chips.map((c) => (
        <button
          key={c.id}
          type="button"
          className={`pln-social-pill${c.id === current ? " pln-on" : ""}`}
          aria-current={c.id === current ? "true" : undefined}
          onClick={() => onPick(c.id)}
        >
          {c.label}
          {c.count !== undefined && <span className="pln-social-chip-count"> {c.count.toLocaleString("en-US")}</span>}
        </button>
      ))}
    </nav>
  );
}
