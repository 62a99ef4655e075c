// "Chapters in each volume": one row per volume with guesses and keys that walk the plan, or the same plan as
// lines of text; a pasted list, the question past the link's own count, the checks and the progress.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { completeRow, filledChapters, isOpenRange, nextPrefill, planGuesses } from "../../contrib/chapters";
import { changedVolumes, checkPlan, rowCount, vols, type FormValues } from "../../contrib/form";
import { cleanRow, MAX_ROWS } from "../../contrib/planRows";
import { CONTRIB_PLAN_MODE_KEY } from "../../store/keys";
import { readText, writeText } from "../../store/storage";
import { PlanPaste } from "./PlanPaste";
import { PlanText } from "./PlanText";

export interface Reference {
  source: string;
  count: number;
}

interface Props {
  values: FormValues;
  base: FormValues | null;
  reference: Reference | null;
  required: boolean;
  error?: string;
  onChange: (v: FormValues) => void;
}

export function PlanEditor({ values, base, reference, required, error, onChange }: Props) {
  const [mode, setModeState] = useState<"rows" | "text">(() =>
    readText(CONTRIB_PLAN_MODE_KEY) === "text" ? "text" : "rows",
  );
  const [asking, setAsking] = useState<number | null>(null);
  const [beyond, setBeyond] = useState(false);
  const [pasting, setPasting] = useState(false);
  const [pasted, setPasted] = useState("");
  const [refuse, setRefuse] = useState<string | null>(null);
  const [focus, setFocus] = useState<number | null>(null);
  const rowsRef = useRef(new Map<number, HTMLInputElement>());
  const rows = rowCount(values);
  const texts = Array.from({ length: rows }, (_, i) => values.volumePlan[i + 1] ?? "");
  const guesses = planGuesses(texts);
  const check = checkPlan(values, reference);
  const changed = base ? changedVolumes(values.volumePlan, base.volumePlan) : [];

  useEffect(() => {
    if (focus === null) return;
    rowsRef.current.get(focus)?.focus();
    setFocus(null);
  }, [focus]);

  const setMode = (m: "rows" | "text") => {
    setModeState(m);
    writeText(CONTRIB_PLAN_MODE_KEY, m);
  };

  /** A count past what the link lists asks first, unless the user already said yes. */
  const reach = (n: number, plan = values.volumePlan): boolean => {
    if (reference && reference.count > 0 && n > reference.count && !beyond && n > rows) {
      setAsking(n);
      return false;
    }
    onChange({ ...values, volumePlan: plan, volumes: String(Math.min(n, MAX_ROWS)) });
    return true;
  };
  const setRow = (n: number, text: string, extra: Record<string, string> = {}) =>
    onChange({ ...values, volumePlan: { ...values.volumePlan, [n]: text, ...extra } });

  const onRowKey = (e: KeyboardEvent<HTMLInputElement>, n: number) => {
    const value = texts[n - 1];
    const done = completeRow(value, guesses[n - 1]);
    if (e.key === "Enter") {
      e.preventDefault();
      if (e.shiftKey) {
        if (done !== value) setRow(n, done);
        if (n > 1) setFocus(n - 1);
        return;
      }
      const next = values.volumePlan[n + 1] ?? "";
      const pre = nextPrefill(done);
      const fill = pre && (!next.trim() || isOpenRange(next)) ? { [n + 1]: pre } : {};
      const plan = { ...values.volumePlan, [n]: done, ...fill };
      if (n === rows) {
        if (reach(n + 1, plan)) setFocus(n + 1);
        else onChange({ ...values, volumePlan: { ...values.volumePlan, [n]: done } });
      } else {
        onChange({ ...values, volumePlan: plan });
        setFocus(n + 1);
      }
    } else if (e.key === "Tab") {
      if (done !== value) setRow(n, done);
    } else if (e.key === "ArrowUp" && n > 1) {
      e.preventDefault();
      setFocus(n - 1);
    } else if (e.key === "ArrowDown" && n < rows) {
      e.preventDefault();
      setFocus(n + 1);
    } else if (e.key === "Backspace" && value === "" && n > 1) {
      e.preventDefault();
      setFocus(n - 1);
    }
  };

  const remove = () => {
    const last = texts[rows - 1] ?? "";
    if (last.trim() && !isOpenRange(last)) return setRefuse(`Clear volume ${rows} first`);
    setRefuse(null);
    const plan = { ...values.volumePlan };
    delete plan[rows];
    onChange({ ...values, volumePlan: plan, volumes: rows > 1 ? String(rows - 1) : "" });
  };

  const filled = texts.filter((t) => filledChapters(t)).length;
  const progress =
    (rows === 0 ? "No volumes yet" : `${filled}/${rows} filled`) +
    (base
      ? changed.length
        ? ` · ${changed.length} changed`
        : ""
      : reference
        ? ` · ${reference.source}: ${reference.count}`
        : "");

  return (
    <section className="pln-plan" aria-label="Chapters in each volume" id="pln-contrib-volumePlan">
      <div className="pln-plan-head">
        <h3>Chapters in each volume {required && <span className="pln-plan-required">Required</span>}</h3>
        <div className="pln-plan-modes" role="group" aria-label="Edit as">
          {(["rows", "text"] as const).map((m) => (
            <button
              key={m}
              type="button"
              className={`pln-btn pln-btn-sm${mode === m ? " pln-btn-accent" : ""}`}
              aria-pressed={mode === m}
              onClick={() => setMode(m)}
            >
              {m === "rows" ? "Rows" : "Text"}
            </button>
          ))}
        </div>
      </div>
      <p className="pln-dim pln-plan-sub">
        Which chapters each volume collects. Readers organize their library with it.
      </p>
      <div className="pln-plan-count">
        <label>
          Volumes{" "}
          <input
            className="pln-input pln-plan-count-input"
            inputMode="numeric"
            aria-label="Volumes"
            id="pln-contrib-volumes"
            value={values.volumes}
            onChange={(e) => {
              const t = e.target.value.replace(/\D/g, "").slice(0, 3);
              if (Number(t) > rows && reach(Number(t))) return;
              if (!(Number(t) > rows)) onChange({ ...values, volumes: t });
            }}
          />
        </label>
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          aria-label="Add a volume"
          onClick={() => reach(rows + 1) && setFocus(rows + 1)}
        >
          +
        </button>
        <button
          type="button"
          className="pln-btn pln-btn-sm"
          aria-label="Remove the last volume"
          disabled={rows === 0}
          title={refuse ?? undefined}
          onClick={remove}
        >
          −
        </button>
        <button
          type="button"
          className="pln-btn pln-btn-sm pln-btn-ghost"
          aria-expanded={pasting}
          onClick={() => setPasting(!pasting)}
        >
          Paste a list
        </button>
        {refuse && <span className="pln-request-error">{refuse}</span>}
      </div>
      {asking !== null && reference && (
        <div className="pln-plan-ask" role="alertdialog" aria-label="More volumes than the link lists">
          <p>
            {`${reference.source} lists ${reference.count} ${vols(reference.count)} for this series. Are you sure it has ${asking}? Add more only if they're out (or announced), and say where in the note.`}
          </p>
          <button
            type="button"
            className="pln-btn pln-btn-sm pln-btn-accent"
            onClick={() => {
              setBeyond(true);
              setAsking(null);
              onChange({ ...values, volumes: String(asking) });
              setFocus(asking);
            }}
          >
            {`Yes, ${asking} volumes`}
          </button>
          <button
            type="button"
            className="pln-btn pln-btn-sm"
            onClick={() => {
              setAsking(null);
              onChange({ ...values, volumes: String(reference.count) });
            }}
          >
            {`Keep ${reference.count}`}
          </button>
        </div>
      )}
      {pasting && (
        <PlanPaste
          values={values}
          rows={rows}
          pasted={pasted}
          setPasted={setPasted}
          onChange={onChange}
          onFilled={() => setPasting(false)}
        />
      )}
      {mode === "rows" ? (
        <ol className="pln-plan-rows">
          {texts.map((t, i) => {
            const n = i + 1;
            const c = filledChapters(t);
            const was = base?.volumePlan[n] ?? "";
            return (
              <li key={n} className={`pln-plan-row${changed.includes(n) ? " pln-changed" : ""}`}>
                <span className="pln-plan-n">Vol. {n}</span>
                <input
                  ref={(el) => {
                    if (el) rowsRef.current.set(n, el);
                    else rowsRef.current.delete(n);
                  }}
                  className="pln-input pln-plan-input"
                  aria-label={`Volume ${n} chapters`}
                  placeholder={guesses[i].guess ?? `${guesses[i].start}-…`}
                  value={t}
                  onChange={(e) => setRow(n, cleanRow(e.target.value))}
                  onKeyDown={(e) => onRowKey(e, n)}
                />
                {c && <span className="pln-dim pln-plan-ch">{c.length} ch</span>}
                {base && changed.includes(n) && (
                  <span className="pln-changed-mark">
                    Changed{" "}
                    <button type="button" className="pln-linkbtn" onClick={() => setRow(n, was)}>
                      Undo
                    </button>{" "}
                    <span className="pln-dim">Was: {was || "empty"}</span>
                  </span>
                )}
              </li>
            );
          })}
        </ol>
      ) : (
        <PlanText values={values} onChange={onChange} />
      )}
      {error && !check.errors.some((e) => e.text === error) && (
        <p className="pln-request-error" role="alert">
          {error}
        </p>
      )}
      {check.errors.map((e) => (
        <p key={e.text} className="pln-request-error">
          {e.text}
        </p>
      ))}
      {check.warnings.map((w) => (
        <p key={w} className="pln-plan-warning">
          {w}
        </p>
      ))}
      <p className="pln-dim pln-plan-progress">
        {progress}
        {base && changed.length > 0 && (
          <>
            {" "}
            <button
              type="button"
              className="pln-linkbtn"
              onClick={() => onChange({ ...values, volumePlan: { ...base.volumePlan }, volumes: base.volumes })}
            >
              Undo volume changes
            </button>
          </>
        )}
      </p>
    </section>
  );
}
