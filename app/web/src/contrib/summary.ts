// What the Contribute tab says of where things stand: the contributions it lists, and the line beside the
// send button.
import { filledChapters } from "./chapters";
import type { Contribution, MyContributions } from "./client";
import { changedFields, rowCount, type ContribForm, type FormValues } from "./form";
import { KIND_POINTS } from "./sources";

/** Those sent from here that the fetched list lacks yet, then the list, less the ones withdrawn. */
export const shownContributions = (sent: Contribution[], mine: MyContributions | null, gone: ReadonlySet<string>) =>
  [...sent.filter((c) => !mine?.items.some((m) => m.id === c.id)), ...(mine?.items ?? [])].filter(
    (c) => !gone.has(c.id),
  );

const fieldsText = (n: number) => (n === 0 ? "Nothing changed yet" : `${n} ${n === 1 ? "field" : "fields"} changed`);

/** A new series' filled volumes and its points, or a fix's changed fields; then the room left in review. */
export function footerLine(form: ContribForm, base: FormValues | null, pending: number, maxPending: number): string {
  const v = form.values;
  const rows = rowCount(v);
  const filled = Array.from({ length: rows }, (_, i) => v.volumePlan[i + 1] ?? "").filter((t) =>
    filledChapters(t),
  ).length;
  return (
    (form.kind === "new"
      ? `${filled} of ${Number(v.volumes) || 0} volumes · +${KIND_POINTS[form.kind]} pts if approved`
      : fieldsText(base ? changedFields(v, base).length : 0)) + ` · ${pending} of ${maxPending} in review`
  );
}
