// Covers for the series a profile lists: the catalogue's, by id, else by title key.
import { idOf, type CatalogueSeries } from "../catalog/types";
import { titleKeyOf } from "../library/titleKey";

export function catalogueCovers(list: CatalogueSeries[]): (id: string | null, title: string) => string {
  const byId = new Map<string, string>();
  const byKey = new Map<string, string>();
  for (const s of list) {
    const cover = typeof s.coverImage === "string" ? s.coverImage : "";
    if (!cover) continue;
    const id = idOf(s);
    if (id && !byId.has(id)) byId.set(id, cover);
    const key = titleKeyOf(s.title);
    if (key && !byKey.has(key)) byKey.set(key, cover);
  }
  return (id, title) => (id && byId.get(id)) || byKey.get(titleKeyOf(title)) || "";
}
