// Takes the user to the first field a send was refused for, in the form's own order.
import { FOCUS_ORDER, type FormError } from "../../contrib/form";

export function focusFirstProblem(problems: FormError[]) {
  const first = FOCUS_ORDER.map((f) => problems.find((e) => e.field === f)).find(Boolean);
  const el = first && document.getElementById(`pln-contrib-${first.field}`);
  const target = el && (el.matches("input,textarea,select") ? el : el.querySelector<HTMLElement>("input,textarea"));
  el?.scrollIntoView?.({ block: "center" });
  target?.focus();
}
