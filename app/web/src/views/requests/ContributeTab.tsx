// The Contribute tab: add a series the catalogue lacks or fix one, kept as a draft while it holds something,
// checked before it is sent; the user's own contributions beside it.
import { useEffect, useRef, useState } from "react";
import type { CatalogueApi } from "../../catalog/useCatalogue";
import { idOf, type CatalogueSeries } from "../../catalog/types";
import type { RequestsAsk } from "../../contrib/ask";
import { cleanInput, LIMITS } from "../../contrib/clean";
import { submitContribution, type Contribution, type MyContributions as Mine } from "../../contrib/client";
import {
  alreadyCatalogued,
  baselineOf,
  catalogueGenres,
  discardDraft,
  emptyForm,
  payloadFields,
  rebase,
  restorableDraft,
  saveDraft,
  submitErrors,
  type ContribForm,
  type FormError,
  type FormValues,
  type Kind,
} from "../../contrib/form";
import { KIND_POINTS } from "../../contrib/sources";
import { FixPicker } from "./FixPicker";
import { LinkField } from "./LinkField";
import { MyContributions } from "./MyContributions";
import { PlanEditor } from "./PlanEditor";
import { ContributeFooter } from "./ContributeFooter";
import { DraftNotices } from "./DraftNotices";
import { focusFirstProblem } from "./focusProblem";
import { useLinkLookup } from "./useLinkLookup";
import { KindPicker } from "./KindPicker";
import { ReviewerNote } from "./ReviewerNote";
import { footerLine, shownContributions } from "../../contrib/summary";
import { SeriesDetails } from "./SeriesDetails";

interface Props {
  catalogue: Pick<CatalogueApi, "list" | "withPlan">;
  ask: RequestsAsk | null;
  mine: Mine | null;
  reload: () => void;
  onOpenSeries: ((id: string) => void) | null;
  /** Opens the rankings on the contributors' board, where they are offered. */
  onRankings: (() => void) | null;
}

/** Asks the tab has already opened with: coming back to the tab picks up the draft instead. */
const taken = new WeakSet<RequestsAsk>();

export function ContributeTab({ catalogue, ask, mine, reload, onOpenSeries, onRankings }: Props) {
  const list = catalogue.list;
  const byId = (id: string) => list.find((s) => idOf(s) === id);
  const [form, setForm] = useState<ContribForm>(() => emptyForm());
  const [base, setBase] = useState<FormValues | null>(null);
  const [picked, setPicked] = useState<CatalogueSeries | null>(null);
  const [restored, setRestored] = useState(false);
  const [manual, setManual] = useState(false);
  const [errors, setErrors] = useState<FormError[]>([]);
  const [sending, setSending] = useState(false);
  const [sendError, setSendError] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [query, setQuery] = useState("");
  const [sent, setSent] = useState<Contribution[]>([]);
  const [gone, setGone] = useState<ReadonlySet<string>>(new Set());
  const ready = useRef(false);
  const pickSeq = useRef(0);
  const looked = useLinkLookup(setForm, () => setManual(true));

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
    looked.reset();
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

  const items = shownContributions(sent, mine, gone);
  const shownMine = mine ? { ...mine, items } : null;
  const pending = items.filter((c) => c.status === "pending").length;
  const maxPending = mine?.maxPending ?? 10;
  const full = pending >= maxPending;
  const v = form.values;
  const isNew = form.kind === "new";
  const points = KIND_POINTS[form.kind];
  const errorAt = (field: FormError["field"]) => errors.find((e) => e.field === field)?.text;
  const known = alreadyCatalogued(list, v);
  const footer = footerLine(form, base, pending, maxPending);

  const send = async () => {
    const problems = submitErrors(form, base);
    setErrors(problems);
    setSendError(null);
    if (problems.length) {
      focusFirstProblem(problems);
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
        <KindPicker kind={form.kind} onPick={clear} />
        <DraftNotices
          restored={restored}
          notice={notice}
          onDiscard={() => {
            discardDraft();
            clear(form.kind);
          }}
        />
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
            reading={looked.reading}
            error={errorAt("link")}
            found={isNew ? looked.found : null}
            message={looked.message}
            onLink={(link) => setForm((f) => ({ ...f, link }))}
            onLookup={(l) => void looked.lookup(l)}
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
              reference={looked.reference}
              required={isNew}
              error={errorAt("volumes") ?? errorAt("volumePlan")}
              onChange={setValues}
            />
            <ReviewerNote note={form.note} onNote={(note) => setForm((f) => ({ ...f, note }))} />
          </>
        )}
        <ContributeFooter
          changesError={errorAt("changes")}
          sendError={sendError}
          full={full}
          pending={pending}
          maxPending={maxPending}
          line={footer}
          sending={sending}
        />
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
        onRankings={onRankings}
      />
    </div>
  );
}
