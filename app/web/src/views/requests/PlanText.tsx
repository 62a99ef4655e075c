// The volume plan as lines of text: typed as the user types, read into the plan on each change, and Enter on a
// finished range starting the next volume's line.
import { useEffect, useRef, useState } from "react";
import { planLines, readPlanLines, textEnter } from "../../contrib/planText";
import { rowCount, type FormValues } from "../../contrib/form";

export function PlanText({ values, onChange }: { values: FormValues; onChange: (v: FormValues) => void }) {
  const [text, setText] = useState(() => planLines(values.volumePlan, rowCount(values)));
  const box = useRef<HTMLTextAreaElement>(null);
  const caret = useRef<number | null>(null);
  useEffect(() => {
    if (caret.current === null || !box.current) return;
    box.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });
  const take = (t: string) => {
    setText(t);
    onChange({ ...values, volumePlan: readPlanLines(t) });
  };
  return (
    <textarea
      ref={box}
      className="pln-input pln-plan-text"
      rows={Math.min(16, Math.max(4, text.split("\n").length + 1))}
      aria-label="Chapters in each volume, one line per volume"
      value={text}
      onChange={(e) => take(e.target.value)}
      onKeyDown={(e) => {
        if (e.key !== "Enter" || e.shiftKey || e.ctrlKey || e.altKey || e.metaKey) return;
        const el = e.currentTarget;
        if (el.selectionStart !== el.selectionEnd) return;
        const done = textEnter(text, el.selectionStart);
        if (!done) return;
        e.preventDefault();
        caret.current = done.caret;
        take(done.text);
      }}
    />
  );
}
