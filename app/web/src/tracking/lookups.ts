// Id lookups some sites borrow from others: a MyAnimeList id from AniList's catalogue, and the catalogue
// sources MangaBaka keeps for an AniList or MyAnimeList id.
import { moduleState } from "../store/moduleState";
import { isRecord } from "../store/storage";
import { shellFetch } from "../transport/shellFetch";
import { ANILIST_GRAPHQL } from "./sites";
import { MANGABAKA_API } from "./mangabaka";

let sources: Map<string, Promise<Record<string, unknown> | null>>;
moduleState(() => {
  sources = new Map();
});

async function jsonOf(res: Response): Promise<unknown> {
  try {
    return JSON.parse(await res.text());
  } catch {
    return null;
  }
}

/** AniList's MyAnimeList id for a media, outside any pacer and without a token; null on any failure. */
export async function malIdFromAnilist(anilistId: number | null): Promise<number | null> {
  if (anilistId === null) return null;
  try {
    const res = await shellFetch(ANILIST_GRAPHQL, {
      method: "POST",
      headers: { "content-type": "application/json", accept: "application/json" },
      body: JSON.stringify({ query: "query($id:Int){Media(id:$id,type:MANGA){idMal}}", variables: { id: anilistId } }),
    });
    if (!res.ok) return null;
    const b = await jsonOf(res);
    const mal = isRecord(b) && isRecord(b.data) && isRecord(b.data.Media) ? b.data.Media.idMal : null;
    return typeof mal === "number" ? mal : null;
  } catch {
    return null;
  }
}

async function askSources(key: string): Promise<Record<string, unknown> | null> {
  try {
    const res = await shellFetch(`${MANGABAKA_API}/source/${key.replace(":", "/")}`, {
      headers: { accept: "application/json" },
    });
    if (!res.ok) return null;
    const b = await jsonOf(res);
    const list = isRecord(b) && isRecord(b.data) && Array.isArray(b.data.series) ? b.data.series.filter(isRecord) : [];
    const s = list.find((x) => x.state !== "merged") ?? list[0];
    if (!s || !isRecord(s.source)) return null;
    return Object.fromEntries(
      Object.entries(s.source).map(([name, v]) => [name, isRecord(v) && v.id !== undefined ? v.id : null]),
    );
  } catch {
    return null;
  }
}

/** Source name → that source's id, for the AniList id, else the MyAnimeList id; each key asked once a run. */
export function catalogueSources(hints: {
  anilistId: number | null;
  malId: number | null;
}): Promise<Record<string, unknown> | null> {
  const key =
    hints.anilistId !== null
      ? `anilist:${hints.anilistId}`
      : hints.malId !== null
        ? `my_anime_list:${hints.malId}`
        : "";
  if (!key) return Promise.resolve(null);
  let asked = sources.get(key);
  if (!asked) {
    asked = askSources(key).then((v) => {
      if (v === null) sources.delete(key);
      return v;
    });
    sources.set(key, asked);
  }
  return asked;
}
