/** The key titles are compared by: lower case, accents dropped, only a–z and 0–9 kept. */
export function titleKeyOf(title: unknown): string {
  return (typeof title === "string" ? title : "")
    .toLowerCase()
    .normalize("NFKD")
    .replace(/[\u0300-\u036f]/g, "")
    .replace(/[^a-z0-9]/g, "");
}
