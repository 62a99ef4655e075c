// The Contribute tab: add a series the catalogue lacks or fix one, kept as a draft while it holds something,
// checked before it is sent; the user's own contributions beside it.
import { useEffect, useRef, useState } from "react";
import type { CatalogueApi } from "../../catalog/useCatalogue";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import type { RequestsAsk } from "../../contrib/ask";
import { cleanInput, LIMITS } from "../../contrib/clean";
import { lookupLink, submitContribution, type Contribution, type MyContributions as Mine } from "../../contrib/client";
import {
  alreadyCatalogued,
  baselineOf,
  catalogueGenres,
  changedFields,
  discardDraft,
  emptyForm,
  FOCUS_ORDER,
  lookupValues,
  mergeLookup,
  mergeText,
  payloadFields,
  rebase,
  restorableDraft,
  rowCount,
  saveDraft,
  submitErrors,
  type ContribForm,
  type FormError,
  type FormValues,
  type Kind,
} from "../../contrib/form";
import { filledChapters } from "../../contrib/chapters";
import { KIND_POINTS } from "../../contrib/sources";
import { FixPicker } from "./FixPicker";
import { LinkField, type Found } from "./LinkField";
import { MyContributions } from "./MyContributions";
import { PlanEditor, type Reference } from "./PlanEditor";
import { SeriesDetails } from "./SeriesDetails";

interface Props {
  catalogue: Pick<CatalogueApi, "list" | "withPlan">;
  ask: RequestsAsk | null;
  mine: Mine | null;
  reload: () => void;
  onOpenSeries: ((id: string) => void) | null;
}

/** Asks the tab has already opened with: coming back to the tab picks up the draft instead. */
const taken = new WeakSet<RequestsAsk>();

const fieldsText = (n: number) => (n === 0 ? "Nothing changed yet" : `${n} ${n === 1 ? "field" : "fields"} changed`);

export function ContributeTab({ catalogue, ask, mine, reload, onOpenSeries }: Props) {
  const list = catalogue.list;
  const byId = (id: string) => list.find((s) => idOf(s) === id);
  const [form, setForm] = useState<ContribForm>(() => emptyForm());
  const [base, setBase] = useState<FormValues | null>(null);
  const [picked, setPicked] = useState<CatalogueSeries | null>(null);
  const [restored, setRestored] = useState(false);
  const [manual, setManual] = useState(false);
  const [reading, setReading] = useState(false);
  const [found, setFound] = useState<Found | null>(null);
  const [lookupMessage, setLookupMessage] = useState<string | null>(null);
  const [reference, setReference] = useState<Reference | null>(null);
  const [errors, setErrors] = useState<FormError[]>([]);
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [sent, setSent] = useState<Contribution[]>([]);
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  const ready = useRef(false);
  const pickSeq = useRef(0);

  /** A fix of `s`: its catalogue values at once, its full plan once loaded; `keep` holds values to show. */
  const pick = (s: CatalogueSeries, keep?: (b: FormValues) => FormValues, note = "", link = "") => {
    const seq = ++pickSeq.current;
    const id = idOf(s);
    const start = baselineOf(s);
    setPicked(s);
    setBase(start);
    setForm({ kind: "edit", seriesId: id, values: keep ? keep(start) : start, link, note });
    void catalogue.withPlan(s).then(
      (full) => {
        if (seq !== pickSeq.current) return;
        const b = baselineOf(full);
        setBase(b);
        setForm((f) => (f.seriesId === id ? { ...f, values: rebase(f.values, start, b) } : f));
      },
      () => {},
    );
  };

  const clear = (kind: Kind) => {
    pickSeq.current++;
    setForm(emptyForm(kind));
    setBase(null);
    setPicked(null);
    setManual(false);
    setFound(null);
    setLookupMessage(null);
    setReference(null);
    setErrors([]);
    setQuery("");
    setRestored(false);
  };

  // What the tab opens with: a series to fix, a title to add, else a draft to pick up.
  useEffect(() => {
    ready.current = false;
    const fresh = ask && !taken.has(ask) ? ask : null;
    if (ask) taken.add(ask);
    const s = fresh?.fix ? byId(fresh.fix) : undefined;
    if (s) {
      const volumes = fresh?.volumes ?? {};
      pick(s, (b) => {
        const plan = { ...b.volumePlan, ...volumes };
        const highest = Math.max(Number(b.volumes) || 0, ...Object.keys(volumes).map(Number));
        return { ...b, volumePlan: plan, volumes: String(highest || "") };
      });
    } else if (fresh?.add !== undefined) {
      clear("new");
      setForm({ ...emptyForm("new"), values: { ...emptyForm().values, title: cleanInput(fresh.add, LIMITS.title) } });
      setManual(true);
    } else {
      const d = restorableDraft((id) => !!byId(id));
      if (d) {
        setRestored(true);
        if (d.kind === "edit") pick(byId(d.seriesId!)!, () => d.values, d.note, d.link);
        else {
          setForm(d);
          setManual(true);
        }
      }
    }
    ready.current = true;
    // Only a new ask starts the form again.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ask]);

  useEffect(() => {
    if (ready.current) saveDraft(form, base);
  }, [form, base]);

  const setValues = (values: FormValues) => {
    setForm((f) => ({ ...f, values }));
    setErrors([]);
  };

  const lookup = async (link: string) => {
    setReading(true);
    setLookupMessage(null);
    try {
      const { source, fields } = await lookupLink(link);
      const got = lookupValues(fields);
      const name = source || "The link";
      setForm((f) => {
        const m = mergeLookup(f.values, got, f.kind);
        if (f.kind === "edit") setLookupMessage(mergeText(m, name));
        return { ...f, values: m.values };
      });
      setFound({ source: name, got });
      setReference(got.volumes ? { source: name, count: Number(got.volumes) } : null);
      setManual(true);
    } catch (e) {
      setLookupMessage(e instanceof Error && e.message ? e.message : "Couldn't read that link.");
    } finally {
      setReading(false);
    }
  };

  const items = [...sent.filter((c) => !mine?.items.some((m) => m.id === c.id)), ...(mine?.items ?? [])].filter(
    (c) => !gone.has(c.id),
  );
  const shownMine = mine ? { ...mine, items } : null;
  const pending = items.filter((c) => c.status === "pending").length;
  const maxPending = mine?.maxPending ?? 10;
  const full = pending >= maxPending;
  const v = form.values;
  const isNew = form.kind === "new";
  const points = KIND_POINTS[form.kind];
  const errorAt = (field: FormError["field"]) => errors.find((e) => e.field === field)?.text;
  const known = alreadyCatalogued(list, v);
  const rows = rowCount(v);
  const filled = Array.from({ length: rows }, (_, i) => v.volumePlan[i + 1] ?? "").filter((t) =>
    filledChapters(t),
  ).length;
  const footer =
    (isNew
      ? `${filled} of ${Number(v.volumes) || 0} volumes · +${points} pts if approved`
      : fieldsText(base ? changedFields(v, base).length : 0)) + ` · ${pending} of ${maxPending} in review`;

  const send = async () => {
    const problems = submitErrors(form, base);
    setErrors(problems);
    setSendError(null);
    if (problems.length) {
      const first = FOCUS_ORDER.map((f) => problems.find((e) => e.field === f)).find(Boolean);
      const el = first && document.getElementById(`pln-contrib-${first.field}`);
      const target = el && (el.matches("input,textarea,select") ? el : el.querySelector<HTMLElement>("input,textarea"));
      el?.scrollIntoView?.({ block: "center" });
      target?.focus();
      return;
    }
    const title = v.title.trim() || (picked ? String(picked.title ?? "") : "");
    setSending(true);
    try {
      const created = await submitContribution({
        kind: form.kind,
        seriesId: isNew ? null : form.seriesId,
        seriesTitle: isNew ? null : title,
        fields: payloadFields(form, base),
        link: form.link.trim() || null,
        note: form.note.trim() || null,
      });
      discardDraft();
      clear(form.kind);
      setNotice(`Sent “${title}” for review. +${points} pts if it's approved.`);
      if (created) setSent((s) => [{ ...created, seriesTitle: created.seriesTitle || title }, ...s]);
      reload();
    } catch (e) {
      setSendError(e instanceof Error && e.message ? e.message : "Something went wrong. Try again.");
    } finally {
      setSending(false);
    }
  };

  return (
    <div className="pln-requests-body pln-contrib">
      <form
        className="pln-request-form pln-contrib-form"
        aria-label="Contribute"
        onSubmit={(e) => {
          e.preventDefault();
          void send();
        }}
      >
        <div className="pln-request-types" role="group" aria-label="Contribution kind">
          {(["new", "edit"] as const).map((k) => (
            <button
              key={k}
              type="button"
              className={`pln-btn pln-btn-sm${form.kind === k ? " pln-btn-accent" : ""}`}
              aria-pressed={form.kind === k}
              onClick={() => form.kind !== k && clear(k)}
            >
              {k === "new" ? "Add a series" : "Fix a series"} <span className="pln-dim">+{KIND_POINTS[k]}</span>
            </button>
          ))}
        </div>
        {restored && (
          <p className="pln-contrib-restored" role="status">
            Picked up where you left off.{" "}
            <button
              type="button"
              className="pln-linkbtn"
              onClick={() => {
                discardDraft();
                clear(form.kind);
              }}
            >
              Discard draft
            </button>
          </p>
        )}
        {notice && (
          <p className="pln-contrib-notice" role="status">
            {notice}
          </p>
        )}
        {!isNew && (
          <FixPicker
            list={list}
            picked={picked}
            query={query}
            error={errorAt("series")}
            onQuery={setQuery}
            onPick={(s) => pick(s)}
            onChange={() => clear("edit")}
          />
        )}
        {(isNew || picked) && (
          <LinkField
            link={form.link}
            reading={reading}
            error={errorAt("link")}
            found={isNew ? found : null}
            message={lookupMessage}
            onLink={(link) => setForm((f) => ({ ...f, link }))}
            onLookup={(l) => void lookup(l)}
          />
        )}
        {isNew && !manual && (
          <button type="button" className="pln-linkbtn" onClick={() => setManual(true)}>
            No link? Fill it in by hand
          </button>
        )}
        {isNew && known && (
          <p className="pln-contrib-known" role="status">
            {`${String(known.title ?? "")} is already in the catalog.`}{" "}
            <button type="button" className="pln-linkbtn" onClick={() => pick(known)}>
              Fix it instead
            </button>
          </p>
        )}
        {(picked || (isNew && manual)) && (
          <>
            <SeriesDetails
              values={v}
              base={base}
              genres={catalogueGenres(list)}
              titleError={errorAt("title")}
              onChange={setValues}
            />
            <PlanEditor
              values={v}
              base={base}
              reference={reference}
              required={isNew}
              error={errorAt("volumes") ?? errorAt("volumePlan")}
              onChange={setValues}
            />
            <label className="pln-request-field">
              <span className="pln-request-label">
                <span>
                  Note for the reviewer <span className="pln-dim">(optional)</span>
                </span>
                <span className="pln-dim">{`${form.note.length}/${LIMITS.note}`}</span>
              </span>
              <textarea
                className="pln-input"
                rows={3}
                value={form.note}
                onChange={(e) => {
                  const note = cleanInput(e.target.value, LIMITS.note, true);
                  setForm((f) => ({ ...f, note }));
                }}
              />
            </label>
          </>
        )}
        {errorAt("changes") && <p className="pln-request-error">{errorAt("changes")}</p>}
        {sendError && (
          <p className="pln-request-error" role="alert">
            {sendError}
          </p>
        )}
        {full && (
          <p className="pln-request-error">
            {`You have ${pending} of ${maxPending} contributions in review. Once some are reviewed you can send more.`}
          </p>
        )}
        <div className="pln-contrib-footer">
          <span className="pln-dim">{footer}</span>
          <button type="submit" className="pln-btn pln-btn-accent" disabled={sending || full}>
            {sending ? "Sending…" : "Send for review"}
          </button>
        </div>
      </form>
      <MyContributions
        mine={shownMine}
        fresh={new Set(sent.map((c) => c.id))}
        catalogue={list}
        onWithdrawn={(id) => {
          setGone((g) => new Set([...g, id]));
          reload();
        }}
        onOpenSeries={onOpenSeries}
      />
    </div>
  );
}
