// "Paste a list": one volume's chapters per line, filled into the plan's rows.
import { LIMITS } from "../../contrib/clean";
import type { FormValues } from "../../contrib/form";
import { withPasted } from "../../contrib/planRows";

export function PlanPaste({
  values,
  rows,
  pasted,
  setPasted,
  onChange,
  onFilled,
}: {
  values: FormValues;
  rows: number;
  pasted: string;
  setPasted: (text: string) => void;
  onChange: (v: FormValues) => void;
  onFilled: () => void;
}) {
  return (
    <div className="pln-plan-paste">
      <textarea
        className="pln-input"
        rows={5}
        aria-label="Pasted list"
        placeholder={"1-8\n9-16\nVol. 3: 17-24"}
        value={pasted}
        onChange={(e) => setPasted(e.target.value.slice(0, LIMITS.pastedList))}
      />
      <button
        type="button"
        className="pln-btn pln-btn-sm pln-btn-accent"
        onClick={() => {
          onChange({ ...values, ...withPasted(values.volumePlan, rows, pasted) });
          onFilled();
          setPasted("");
        }}
      >
        Fill volumes
      </button>
    </div>
  );
}
