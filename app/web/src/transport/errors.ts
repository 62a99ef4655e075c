/** The text a view shows for a failure: an error's message, or the rejected value itself (commands reject
 *  with a plain sentence), without a leading "Error: ". */
export function errorText(e: unknown): string {
  let text: string;
  if (e instanceof Error) text = e.message;
  else if (typeof e === "string") text = e;
  else if (e && typeof e === "object" && typeof (e as { message?: unknown }).message === "string")
    text = (e as { message: string }).message;
  else text = String(e);
  return text.replace(/^Error: /, "");
}
