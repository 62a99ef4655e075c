// Local stand-ins of the tracking sites, shaped like their APIs (Node `http` on 127.0.0.1, one server per
// site). Each keeps the user's list and logs every request; `script` puts one-shot answers in front.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { vi } from "vitest";
import type { TrackerAuth, TrackerContext } from "../../src/tracking/types";

export interface SiteRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  body: unknown;
}
export interface SiteAnswer {
  status?: number;
  body?: unknown;
  raw?: string;
  headers?: Record<string, string>;
}
/** An adapter's context over a sign-in held here: `opened` collects the pages it opens. */
export function trackerContext(initial: TrackerAuth | null, opened: string[] = []) {
  let held = initial;
  const ctx: TrackerContext = {
    getAuth: () => held,
    setAuth: vi.fn((a: TrackerAuth) => void (held = a)),
    openExternal: (url) => void opened.push(url),
    failed: vi.fn(),
    finishConnect: vi.fn(async (a: TrackerAuth) => void (held = a)),
    signedOut: vi.fn(),
  };
  return { ctx, auth: () => held };
}

/** Settles a run of many paced requests without waiting out the pacer's gaps: its clock is moved on
 *  whenever the run is idle between answers. The pacer's last start is then ahead of the real clock, so the
 *  adapter's later requests would wait it out: keep this for its last ones. */
export async function paced<T>(start: () => Promise<T>): Promise<T> {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  let done = false;
  const out = start().finally(() => (done = true));
  try {
    while (!done) {
      await new Promise((r) => setImmediate(r));
      await vi.advanceTimersByTimeAsync(250);
    }
    return await out;
  } finally {
    vi.useRealTimers();
  }
}

type Handler = (req: SiteRequest, params: string[]) => SiteAnswer;

/** A form-encoded request body's fields. */
export const formOf = (r: SiteRequest) => new URLSearchParams(typeof r.body === "string" ? r.body : "");

class FakeSite {
  readonly log: SiteRequest[] = [];
  protected contentType = "application/json";
  private readonly routes: [string, RegExp, Handler][] = [];
  private readonly scripted: SiteAnswer[] = [];
  url = "";
  private server: Server | null = null;

  route(method: string, path: RegExp, handler: Handler): this {
    this.routes.push([method, path, handler]);
    return this;
  }
  /** One-shot answers to the next requests, whatever they are. */
  script(...answers: SiteAnswer[]): this {
    this.scripted.push(...answers);
    return this;
  }
  requests(method: string, path: RegExp) {
    return this.log.filter((r) => r.method === method && path.test(r.path));
  }

  async start(): Promise<this> {
    this.server = createServer((req, res) => {
      const chunks: Buffer[] = [];
      req.on("data", (c: Buffer) => chunks.push(c));
      req.on("end", () => {
        const u = new URL(req.url ?? "/", "http://127.0.0.1");
        const raw = Buffer.concat(chunks).toString("utf8");
        let body: unknown = raw || undefined;
        if (raw && /json/.test(req.headers["content-type"] ?? ""))
          try {
            body = JSON.parse(raw);
          } catch {
            body = raw;
          }
        const r: SiteRequest = {
          method: req.method ?? "GET",
          path: u.pathname,
          query: u.searchParams,
          headers: req.headers,
          body,
        };
        this.log.push(r);
        let a = this.scripted.shift();
        for (const [method, path, handler] of this.routes) {
          const m = a || r.method !== method ? null : path.exec(r.path);
          if (m) a = handler(r, m.slice(1));
        }
        a ??= { status: 404, body: { message: "No such route" } };
        const text = a.raw ?? (a.body === undefined ? "" : JSON.stringify(a.body));
        res.writeHead(a.status ?? 200, { "content-type": this.contentType, ...a.headers });
        res.end(a.status === 204 ? undefined : text);
      });
    });
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    this.url = `http://127.0.0.1:${(this.server!.address() as AddressInfo).port}`;
    return this;
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      this.server?.closeAllConnections?.();
      this.server?.close(() => resolve());
    });
  }
}

/** MangaBaka's `/v1`: a personal access token in `x-api-key`; 401 without a good one. */
export class FakeMangaBaka extends FakeSite {
  tokens = new Map<string, { id: number; nickname: string; preferred_username: string }>();
  series = new Map<string, Record<string, unknown>>();
  library = new Map<string, Record<string, unknown>>();
  sources = new Map<string, { id: number; state: string; merged_with?: number }[]>();
  pageSize = 100;

  constructor() {
    super();
    const user = (r: SiteRequest) => this.tokens.get(String(r.headers["x-api-key"] ?? ""));
    const signed =
      (h: (r: SiteRequest, p: string[]) => SiteAnswer): Handler =>
      (r, p) =>
        user(r) ? h(r, p) : { status: 401, body: { message: "Unauthorized" } };
    this.route(
      "GET",
      /^\/v1\/my\/profile$/,
      signed((r) => ({ body: { data: user(r) } })),
    );
    this.route("GET", /^\/v1\/series\/search$/, (r) => {
      const q = (r.query.get("q") ?? "").toLowerCase();
      const found = [...this.series.values()].filter((s) => String(s.title).toLowerCase().includes(q));
      return { body: { data: found.slice(0, Number(r.query.get("limit") ?? 10)) } };
    });
    this.route("GET", /^\/v1\/series\/(\w+)$/, (_, [id]) =>
      this.series.has(id)
        ? { body: { data: this.series.get(id) } }
        : { status: 404, body: { message: "Series not found" } },
    );
    this.route("GET", /^\/v1\/source\/(\w+)\/(\d+)$/, (_, [site, id]) => ({
      body: { data: { series: this.sources.get(`${site}:${id}`) ?? [] } },
    }));
    this.route(
      "GET",
      /^\/v1\/my\/library\/(\w+)$/,
      signed((_, [id]) =>
        this.library.has(id)
          ? { body: { data: this.library.get(id) } }
          : { status: 404, body: { message: "Not in library" } },
      ),
    );
    this.route(
      "PATCH",
      /^\/v1\/my\/library\/(\w+)$/,
      signed((r, [id]) => {
        if (!this.library.has(id)) return { status: 404, body: { message: "Not in library" } };
        this.library.set(id, { ...this.library.get(id), ...(r.body as object) });
        return { body: { data: this.library.get(id) } };
      }),
    );
    this.route(
      "POST",
      /^\/v1\/my\/library\/(\w+)$/,
      signed((r, [id]) => {
        this.library.set(id, { series_id: Number(id), ...(r.body as object) });
        return { status: 201, body: { data: this.library.get(id) } };
      }),
    );
    this.route(
      "DELETE",
      /^\/v1\/my\/library\/(\w+)$/,
      signed((_, [id]) => {
        this.library.delete(id);
        return { status: 204 };
      }),
    );
    this.route(
      "GET",
      /^\/v1\/my\/library$/,
      signed((r) => {
        const page = Number(r.query.get("page") ?? 1);
        const all = [...this.library.entries()].map(([id, e]) => ({
          ...e,
          series_id: Number(id),
          series: this.series.get(id),
        }));
        const data = all.slice((page - 1) * this.pageSize, page * this.pageSize);
        return { body: { data, pagination: { next: page * this.pageSize < all.length ? page + 1 : null } } };
      }),
    );
  }
}

type Json = Record<string, unknown>;

/** Kitsu's JSON:API under `/api/edge` and its password grant at `/api/oauth/token`. */
export class FakeKitsu extends FakeSite {
  /** e-mail → password and the user's JSON:API resource. */
  users = new Map<string, { password: string; id: string; name: string; slug: string }>();
  manga = new Map<string, Json>();
  /** entry id → attributes, its user and manga ids. */
  entries = new Map<string, { attributes: Json; user: string; manga: string }>();
  mappings = new Map<string, string>();
  tokens = new Map<string, string>();
  refreshes = new Map<string, string>();
  lifetime = 2592000;
  private nextEntry = 1;
  private nextToken = 1;

  constructor() {
    super();
    this.contentType = "application/vnd.api+json";
    const who = (r: SiteRequest) =>
      this.tokens.get(/^Bearer (.+)$/.exec(String(r.headers.authorization ?? ""))?.[1] ?? "");
    const errors = (status: number, title: string, detail = title) => ({
      status,
      body: { errors: [{ title, detail, status: String(status) }] },
    });
    const signed =
      (h: Handler): Handler =>
      (r, p) =>
        who(r) ? h(r, p) : errors(401, "Unauthorized", "You must be signed in");
    const jsonApi =
      (h: Handler): Handler =>
      (r, p) =>
        /application\/vnd\.api\+json/.test(String(r.headers["content-type"]))
          ? h(r, p)
          : errors(415, "Unsupported Media Type", "Use application/vnd.api+json");
    const mangaResource = (id: string) => ({ id, type: "manga", attributes: this.manga.get(id) });
    const entryResource = (id: string) => {
      const e = this.entries.get(id)!;
      return {
        id,
        type: "libraryEntries",
        attributes: e.attributes,
        relationships: {
          manga: { data: { type: "manga", id: e.manga } },
          user: { data: { type: "users", id: e.user } },
        },
      };
    };
    const issue = (user: string) => {
      const token = `kitsu-token-${this.nextToken}`;
      const refresh = `kitsu-refresh-${this.nextToken++}`;
      this.tokens.set(token, user);
      this.refreshes.set(refresh, user);
      return {
        body: { access_token: token, refresh_token: refresh, expires_in: this.lifetime, token_type: "bearer" },
        headers: { "content-type": "application/json" },
      };
    };

    this.route("POST", /^\/api\/oauth\/token$/, (r) => {
      const f = formOf(r);
      if (!f.get("client_id") || !f.get("client_secret"))
        return { status: 401, body: { error: "invalid_client", error_description: "Client authentication failed" } };
      const refused = {
        status: 400,
        body: { error: "invalid_grant", error_description: "The provided authorization grant is invalid" },
      };
      if (f.get("grant_type") === "password") {
        const u = this.users.get(f.get("username") ?? "");
        return u && u.password === f.get("password") ? issue(u.id) : refused;
      }
      if (f.get("grant_type") === "refresh_token") {
        const user = this.refreshes.get(f.get("refresh_token") ?? "");
        if (!user) return refused;
        this.refreshes.delete(f.get("refresh_token")!);
        return issue(user);
      }
      return { status: 400, body: { error: "unsupported_grant_type" } };
    });
    this.route(
      "GET",
      /^\/api\/edge\/users$/,
      signed((r) => {
        const u = [...this.users.values()].find((x) => x.id === who(r))!;
        const fields = (r.query.get("fields[users]") ?? "").split(",");
        const attributes = Object.fromEntries(
          Object.entries({ name: u.name, slug: u.slug, avatar: { small: `${u.slug}.png` } }).filter(([k]) =>
            fields.includes(k),
          ),
        );
        return {
          body: { data: r.query.get("filter[self]") === "true" ? [{ id: u.id, type: "users", attributes }] : [] },
        };
      }),
    );
    this.route("GET", /^\/api\/edge\/manga$/, (r) => {
      const text = r.query.get("filter[text]")?.toLowerCase();
      const ids = r.query.get("filter[id]")?.split(",");
      const limit = Number(r.query.get("page[limit]") ?? 10);
      const found = [...this.manga.keys()].filter((id) =>
        ids
          ? ids.includes(id)
          : String(this.manga.get(id)!.canonicalTitle)
              .toLowerCase()
              .includes(text ?? ""),
      );
      return { body: { data: found.slice(0, limit).map(mangaResource) } };
    });
    this.route("GET", /^\/api\/edge\/manga\/(\d+)$/, (_, [id]) =>
      this.manga.has(id) ? { body: { data: mangaResource(id) } } : errors(404, "Record not found"),
    );
    this.route("GET", /^\/api\/edge\/mappings$/, (r) => {
      const id = this.mappings.get(`${r.query.get("filter[externalSite]")}:${r.query.get("filter[externalId]")}`);
      const included = id && r.query.get("include") === "item" ? [mangaResource(id)] : undefined;
      return { body: { data: id ? [{ id: "m1", type: "mappings" }] : [], ...(included ? { included } : {}) } };
    });
    this.route(
      "GET",
      /^\/api\/edge\/library-entries$/,
      signed((r) => {
        const user = r.query.get("filter[userId]");
        const mangaIds = r.query.get("filter[mangaId]")?.split(",");
        const limit = Math.min(Number(r.query.get("page[limit]") ?? 10), 500);
        const offset = Number(r.query.get("page[offset]") ?? 0);
        const all = [...this.entries.entries()]
          .filter(([, e]) => e.user === user && (!mangaIds || mangaIds.includes(e.manga)))
          .map(([id]) => id);
        const page = all.slice(offset, offset + limit);
        const included =
          r.query.get("include") === "manga"
            ? [...new Set(page.map((id) => this.entries.get(id)!.manga))]
                .filter((m) => this.manga.has(m))
                .map(mangaResource)
            : undefined;
        return {
          body: {
            data: page.map(entryResource),
            ...(included ? { included } : {}),
            links: offset + limit < all.length ? { next: `next?page[offset]=${offset + limit}` } : {},
          },
        };
      }),
    );
    this.route(
      "POST",
      /^\/api\/edge\/library-entries$/,
      signed(
        jsonApi((r) => {
          const d = (r.body as { data: { attributes: Json; relationships: Record<string, { data: { id: string } }> } })
            .data;
          if (d.relationships.user.data.id !== who(r)) return errors(403, "Forbidden");
          const id = String(this.nextEntry++);
          this.entries.set(id, { attributes: d.attributes, user: who(r)!, manga: d.relationships.media.data.id });
          return { status: 201, body: { data: entryResource(id) } };
        }),
      ),
    );
    this.route(
      "PATCH",
      /^\/api\/edge\/library-entries\/(\d+)$/,
      signed(
        jsonApi((r, [id]) => {
          const e = this.entries.get(id);
          if (!e || e.user !== who(r)) return errors(404, "Record not found");
          e.attributes = { ...e.attributes, ...(r.body as { data: { attributes: Json } }).data.attributes };
          return { body: { data: entryResource(id) } };
        }),
      ),
    );
    this.route(
      "DELETE",
      /^\/api\/edge\/library-entries\/(\d+)$/,
      signed((r, [id]) => {
        if (this.entries.get(id)?.user !== who(r)) return errors(404, "Record not found");
        this.entries.delete(id);
        return { status: 204 };
      }),
    );
  }
}

/** MangaUpdates' `/v1`: a session token from `PUT /account/login`; failures say `status: "exception"`. */
export class FakeMangaUpdates extends FakeSite {
  members = new Map<string, { password: string; uid: number; username: string }>();
  series = new Map<number, Json>();
  /** series id → list id and the read counts. */
  lists = new Map<number, { list_id: number; chapter: number; volume: number }>();
  ratings = new Map<number, number>();
  sessions = new Map<string, number>();

  constructor() {
    super();
    const who = (r: SiteRequest) =>
      this.sessions.get(/^Bearer (.+)$/.exec(String(r.headers.authorization ?? ""))?.[1] ?? "");
    const exception = (status: number, reason: string) => ({ status, body: { status: "exception", reason } });
    const signed =
      (h: Handler): Handler =>
      (r, p) =>
        who(r) !== undefined ? h(r, p) : exception(401, "You must be logged in.");
    this.route("PUT", /^\/v1\/account\/login$/, (r) => {
      const b = r.body as { username?: string; password?: string };
      const m = this.members.get(b.username ?? "");
      if (!m || m.password !== b.password) return exception(401, "Your username or password is wrong.");
      const token = `mu-session-${m.uid}`;
      this.sessions.set(token, m.uid);
      return { body: { status: "success", reason: "Logged in", context: { session_token: token, uid: m.uid } } };
    });
    this.route(
      "GET",
      /^\/v1\/members\/(\d+)$/,
      signed((_, [uid]) => {
        const m = [...this.members.values()].find((x) => x.uid === Number(uid));
        return m
          ? {
              body: {
                user_id: m.uid,
                username: m.username,
                avatar: { url: "a.png" },
                url: `https://mu.test/u/${m.uid}`,
              },
            }
          : exception(404, "Member not found");
      }),
    );
    this.route("POST", /^\/v1\/series\/search$/, (r) => {
      const b = r.body as { search: string; perpage: number };
      const hits = [...this.series.values()].filter((s) =>
        String(s.title).toLowerCase().includes(b.search.toLowerCase()),
      );
      return { body: { total_hits: hits.length, results: hits.slice(0, b.perpage).map((record) => ({ record })) } };
    });
    this.route("GET", /^\/v1\/series\/(\d+)$/, (_, [id]) =>
      this.series.has(Number(id)) ? { body: this.series.get(Number(id)) } : exception(404, "Series not found"),
    );
    this.route(
      "GET",
      /^\/v1\/lists\/series\/(\d+)$/,
      signed((_, [id]) => {
        const e = this.lists.get(Number(id));
        return e
          ? {
              body: {
                series: { id: Number(id) },
                list_id: e.list_id,
                status: { chapter: e.chapter, volume: e.volume },
              },
            }
          : exception(404, "Series not in list");
      }),
    );
    const put = (update: boolean) =>
      signed((r) => {
        for (const item of r.body as {
          series: { id: number };
          list_id: number;
          status: { chapter: number; volume: number };
        }[]) {
          if (update !== this.lists.has(item.series.id))
            return exception(400, update ? "Series not in list" : "Series already in list");
          this.lists.set(item.series.id, { list_id: item.list_id, ...item.status });
        }
        return { body: { status: "success", reason: "Updated" } };
      });
    this.route("POST", /^\/v1\/lists\/series$/, put(false));
    this.route("POST", /^\/v1\/lists\/series\/update$/, put(true));
    this.route(
      "POST",
      /^\/v1\/lists\/series\/delete$/,
      signed((r) => {
        for (const id of r.body as number[]) this.lists.delete(id);
        return { body: { status: "success", reason: "Deleted" } };
      }),
    );
    this.route(
      "GET",
      /^\/v1\/series\/(\d+)\/rating$/,
      signed((_, [id]) =>
        this.ratings.has(Number(id)) ? { body: { rating: this.ratings.get(Number(id)) } } : exception(404, "No rating"),
      ),
    );
    this.route(
      "PUT",
      /^\/v1\/series\/(\d+)\/rating$/,
      signed((r, [id]) => {
        this.ratings.set(Number(id), (r.body as { rating: number }).rating);
        return { body: { status: "success", reason: "Rated" } };
      }),
    );
    this.route(
      "DELETE",
      /^\/v1\/series\/(\d+)\/rating$/,
      signed((_, [id]) => {
        this.ratings.delete(Number(id));
        return { body: { status: "success", reason: "Removed" } };
      }),
    );
    this.route(
      "POST",
      /^\/v1\/lists\/(\d+)\/search$/,
      signed((r, [list]) => {
        const b = r.body as { page: number; perpage: number };
        const all = [...this.lists.entries()].filter(([, e]) => e.list_id === Number(list));
        const page = all.slice((b.page - 1) * b.perpage, b.page * b.perpage);
        return {
          body: {
            results: page.map(([id, e]) => ({
              record: {
                series: { id, title: this.series.get(id)?.title ?? "", url: `https://mu.test/s/${id}` },
                status: { chapter: e.chapter, volume: e.volume },
                time_added: { timestamp: 1700000000 },
              },
              metadata: { series: { latest_chapter: 50 } },
            })),
          },
        };
      }),
    );
  }
}

/** AniList's GraphQL endpoint, from a schema of the types the adapter names: a wrong field, argument or
 *  variable type fails validation as it does on the site. Bearer tokens name users. */
const ANILIST_SCHEMA = `
  enum MediaType { ANIME MANGA }
  enum MediaFormat { MANGA NOVEL ONE_SHOT }
  enum MediaStatus { FINISHED RELEASING NOT_YET_RELEASED CANCELLED HIATUS }
  enum MediaListStatus { CURRENT PLANNING COMPLETED DROPPED PAUSED REPEATING }
  enum ScoreFormat { POINT_100 POINT_10_DECIMAL POINT_10 POINT_5 POINT_3 }
  enum MediaSort { ID SEARCH_MATCH POPULARITY_DESC }
  type MediaTitle { romaji: String english: String native: String }
  type MediaCoverImage { medium: String large: String }
  type FuzzyDate { year: Int month: Int day: Int }
  input FuzzyDateInput { year: Int month: Int day: Int }
  type UserAvatar { medium: String }
  type User { id: Int name: String avatar: UserAvatar siteUrl: String }
  type MediaList {
    id: Int status: MediaListStatus progress: Int progressVolumes: Int score(format: ScoreFormat): Float
    startedAt: FuzzyDate completedAt: FuzzyDate updatedAt: Int media: Media
  }
  type Media {
    id: Int idMal: Int title: MediaTitle synonyms: [String] format: MediaFormat status: MediaStatus chapters: Int
    volumes: Int isAdult: Boolean startDate: FuzzyDate coverImage: MediaCoverImage bannerImage: String siteUrl: String
    mediaListEntry: MediaList
  }
  type Page { media(id_in: [Int], search: String, type: MediaType, isAdult: Boolean, sort: [MediaSort]): [Media] }
  type MediaListGroup { name: String isCustomList: Boolean entries: [MediaList] }
  type MediaListCollection { hasNextChunk: Boolean lists: [MediaListGroup] }
  type Deleted { deleted: Boolean }
  type Query {
    Viewer: User
    Media(id: Int, type: MediaType, search: String): Media
    Page(page: Int, perPage: Int): Page
    MediaListCollection(userId: Int, type: MediaType, chunk: Int, perChunk: Int): MediaListCollection
  }
  type Mutation {
    SaveMediaListEntry(
      mediaId: Int, status: MediaListStatus, progress: Int, progressVolumes: Int, scoreRaw: Int,
      startedAt: FuzzyDateInput, completedAt: FuzzyDateInput
    ): MediaList
    DeleteMediaListEntry(id: Int): Deleted
  }
`;

interface AnilistEntry {
  id: number;
  user: number;
  mediaId: number;
  status: string;
  progress: number;
  progressVolumes: number;
  score: number;
  startedAt: Json | null;
  completedAt: Json | null;
  updatedAt: number;
}

export class FakeAnilist extends FakeSite {
  users = new Map<string, { id: number; name: string }>();
  media = new Map<number, Json>();
  entries = new Map<number, AnilistEntry>();
  /** Custom lists: name → user id and media ids. */
  customLists = new Map<string, { user: number; ids: number[] }>();
  perChunk = 500;
  /** Answers `hasNextChunk` true whatever the chunk. */
  endlessChunks = false;
  private nextEntry = 1;

  constructor() {
    super();
    this.route("POST", /^\/$/, (r) => this.answer(r));
  }

  private answer(r: SiteRequest): SiteAnswer {
    const token = /^Bearer (.+)$/.exec(String(r.headers.authorization ?? ""))?.[1];
    const user = token ? this.users.get(token) : undefined;
    if (token && !user)
      return { status: 400, body: { errors: [{ message: "Invalid token", status: 400 }], data: null } };
    const { query, variables } = (r.body ?? {}) as { query?: string; variables?: Json };
    // graphql-js is loaded by the tests that use this stand-in only.
    const g = this.graphql!;
    let doc;
    try {
      doc = g.parse(query ?? "");
    } catch (e) {
      return { status: 400, body: { errors: [{ message: (e as Error).message, status: 400 }], data: null } };
    }
    const invalid = g.validate(this.schema!, doc);
    if (invalid.length)
      return { status: 400, body: { errors: invalid.map((e) => ({ message: e.message, status: 400 })), data: null } };
    const fail = (message: string, status: number) => Object.assign(new Error(message), { status });
    const entryOf = (e: AnilistEntry | undefined) =>
      e && {
        ...e,
        score: ({ format }: { format?: string }) => (format === "POINT_100" ? e.score : e.score / 10),
        media: () => mediaOf(e.mediaId),
      };
    const mediaOf = (id: number) => {
      const m = this.media.get(id);
      return (
        m && {
          ...m,
          id,
          mediaListEntry: () => {
            if (!user) throw fail("Unauthorized.", 401);
            return entryOf([...this.entries.values()].find((e) => e.user === user.id && e.mediaId === id)) ?? null;
          },
        }
      );
    };
    let notFound = false;
    const rootValue = {
      Viewer: () => {
        if (!user) throw fail("Unauthorized.", 401);
        return { ...user, avatar: { medium: "a.png" }, siteUrl: `https://anilist.test/user/${user.name}` };
      },
      Media: ({ id }: { id: number }) => {
        const m = mediaOf(id);
        if (!m) {
          notFound = true;
          throw fail("Not Found.", 404);
        }
        return m;
      },
      Page: ({ perPage }: { perPage: number }) => ({
        media: ({ id_in, search, isAdult }: { id_in?: number[]; search?: string; isAdult?: boolean }) =>
          [...this.media.keys()]
            .filter((id) => !id_in || id_in.includes(id))
            .filter(
              (id) => !search || JSON.stringify(this.media.get(id)!.title).toLowerCase().includes(search.toLowerCase()),
            )
            .filter((id) => isAdult === undefined || this.media.get(id)!.isAdult === isAdult)
            .slice(0, perPage)
            .map(mediaOf),
      }),
      MediaListCollection: ({ userId, chunk, perChunk }: { userId: number; chunk: number; perChunk: number }) => {
        const mine = [...this.entries.values()].filter((e) => e.user === userId);
        const size = Math.min(perChunk, this.perChunk);
        const part = mine.slice((chunk - 1) * size, chunk * size);
        const groups = new Map<string, AnilistEntry[]>();
        for (const e of part) groups.set(e.status, [...(groups.get(e.status) ?? []), e]);
        const custom = [...this.customLists.entries()]
          .filter(([, l]) => l.user === userId)
          .map(([name, l]) => ({
            name,
            isCustomList: true,
            entries: part.filter((e) => l.ids.includes(e.mediaId)).map(entryOf),
          }));
        return {
          hasNextChunk: this.endlessChunks || chunk * size < mine.length,
          lists: [
            ...[...groups].map(([status, es]) => ({ name: status, isCustomList: false, entries: es.map(entryOf) })),
            ...custom,
          ],
        };
      },
      SaveMediaListEntry: (v: Partial<AnilistEntry> & { mediaId: number; scoreRaw?: number }) => {
        if (!user) throw fail("Unauthorized.", 401);
        let e = [...this.entries.values()].find((x) => x.user === user.id && x.mediaId === v.mediaId);
        if (!e) {
          e = {
            id: this.nextEntry++,
            user: user.id,
            mediaId: v.mediaId,
            status: "CURRENT",
            progress: 0,
            progressVolumes: 0,
            score: 0,
            startedAt: null,
            completedAt: null,
            updatedAt: 0,
          };
          this.entries.set(e.id, e);
        }
        const { scoreRaw, ...rest } = v;
        Object.assign(e, rest, scoreRaw !== undefined ? { score: scoreRaw } : {}, { updatedAt: 1700000000 });
        return entryOf(e);
      },
      DeleteMediaListEntry: ({ id }: { id: number }) => {
        if (!user) throw fail("Unauthorized.", 401);
        const had = this.entries.get(id)?.user === user.id;
        if (had) this.entries.delete(id);
        return { deleted: had };
      },
    };
    const result = g.executeSync({ schema: this.schema!, document: doc, rootValue, variableValues: variables });
    const errors = result.errors?.map((e) => ({
      message: e.message,
      status: (e.originalError as { status?: number } | undefined)?.status ?? 400,
    }));
    const status = notFound ? 404 : errors?.some((e) => e.status === 401) ? 401 : errors && !result.data ? 400 : 200;
    return { status, body: { data: result.data ?? null, ...(errors ? { errors } : {}) } };
  }

  private graphql: typeof import("graphql") | null = null;
  private schema: import("graphql").GraphQLSchema | null = null;
  override async start(): Promise<this> {
    this.graphql = await import("graphql");
    this.schema = this.graphql.buildSchema(ANILIST_SCHEMA);
    return super.start();
  }
}

/** MyAnimeList: REST under `/v2` and OAuth under `/v1/oauth2`, the token exchange checking the verifier
 *  against the plain challenge and the redirect URI the code was issued for. */
export class FakeMal extends FakeSite {
  users = new Map<number, { name: string }>();
  manga = new Map<number, Json>();
  /** user → manga id → list status. */
  lists = new Map<number, Map<number, Json>>();
  tokens = new Map<string, { user: number; expiresIn?: number }>();
  refreshes = new Map<string, number>();
  /** The base `paging.next` links carry; the real API's by default. */
  publicBase = "https://api.myanimelist.net/v2";
  pageSize = 1000;
  endlessPaging = false;
  private codes = new Map<string, { user: number; challenge: string; redirect: string }>();
  private next = 1;

  constructor() {
    super();
    const who = (r: SiteRequest) =>
      this.tokens.get(/^Bearer (.+)$/.exec(String(r.headers.authorization ?? ""))?.[1] ?? "")?.user;
    const signed =
      (h: (r: SiteRequest, p: string[], user: number) => SiteAnswer): Handler =>
      (r, p) => {
        const u = who(r);
        return u === undefined ? { status: 401, body: { error: "invalid_token" } } : h(r, p, u);
      };
    const issue = (user: number) => {
      const n = this.next++;
      this.tokens.set(`mal-token-${n}`, { user });
      this.refreshes.set(`mal-refresh-${n}`, user);
      return {
        body: {
          token_type: "Bearer",
          expires_in: 2678400,
          access_token: `mal-token-${n}`,
          refresh_token: `mal-refresh-${n}`,
        },
      };
    };
    this.route("POST", /^\/v1\/oauth2\/token$/, (r) => {
      const f = formOf(r);
      if (f.get("grant_type") === "authorization_code") {
        const c = this.codes.get(f.get("code") ?? "");
        if (!c)
          return {
            status: 400,
            body: { error: "invalid_grant", message: "The authorization code is invalid.", hint: "" },
          };
        if (c.challenge !== f.get("code_verifier"))
          return { status: 400, body: { error: "invalid_grant", message: "Failed to verify `code_verifier`." } };
        if (c.redirect !== f.get("redirect_uri"))
          return { status: 400, body: { error: "invalid_grant", message: "The redirect URI does not match." } };
        this.codes.delete(f.get("code")!);
        return issue(c.user);
      }
      if (f.get("grant_type") === "refresh_token") {
        const user = this.refreshes.get(f.get("refresh_token") ?? "");
        if (user === undefined) return { status: 401, body: { error: "invalid_token", message: "token revoked" } };
        this.refreshes.delete(f.get("refresh_token")!);
        return issue(user);
      }
      return { status: 400, body: { error: "unsupported_grant_type" } };
    });
    this.route(
      "GET",
      /^\/v2\/users\/@me$/,
      signed((_, __, u) => ({ body: { id: u, name: this.users.get(u)!.name, picture: "p.jpg" } })),
    );
    const node = (id: number, user?: number, withStatus = false) => ({
      id,
      ...this.manga.get(id),
      ...(withStatus && user !== undefined && this.lists.get(user)?.has(id)
        ? { my_list_status: this.lists.get(user)!.get(id) }
        : {}),
    });
    this.route("GET", /^\/v2\/manga$/, (r) => {
      const q = r.query.get("q") ?? "";
      if (q.length < 3 || q.length > 64) return { status: 400, body: { error: "bad_request", message: "invalid q" } };
      if (!who(r) && !r.headers["x-mal-client-id"]) return { status: 401, body: { error: "invalid_token" } };
      const hits = [...this.manga.keys()].filter((id) =>
        String(this.manga.get(id)!.title).toLowerCase().includes(q.trim().toLowerCase()),
      );
      return { body: { data: hits.slice(0, 10).map((id) => ({ node: node(id) })), paging: {} } };
    });
    this.route("GET", /^\/v2\/manga\/(\d+)$/, (r, [id]) => {
      if (!this.manga.has(Number(id))) return { status: 404, body: { error: "not_found", message: "" } };
      return { body: node(Number(id), who(r), (r.query.get("fields") ?? "").includes("my_list_status")) };
    });
    this.route(
      "PATCH",
      /^\/v2\/manga\/(\d+)\/my_list_status$/,
      signed((r, [id], u) => {
        if (!this.manga.has(Number(id))) return { status: 404, body: { error: "not_found" } };
        const f = Object.fromEntries(formOf(r));
        const list = this.lists.get(u) ?? new Map<number, Json>();
        this.lists.set(u, list);
        const had = list.get(Number(id)) ?? { status: "reading", num_chapters_read: 0, num_volumes_read: 0, score: 0 };
        const next: Json = { ...had, updated_at: "2026-03-10T12:00:00+00:00" };
        for (const [k, v] of Object.entries(f))
          next[k] = ["num_chapters_read", "num_volumes_read", "score"].includes(k)
            ? Number(v)
            : k === "is_rereading"
              ? v === "true"
              : v;
        list.set(Number(id), next);
        return { body: next };
      }),
    );
    this.route(
      "DELETE",
      /^\/v2\/manga\/(\d+)\/my_list_status$/,
      signed((_, [id], u) =>
        this.lists.get(u)?.delete(Number(id)) ? { body: [] } : { status: 404, body: { error: "not_found" } },
      ),
    );
    this.route(
      "GET",
      /^\/v2\/users\/@me\/mangalist$/,
      signed((r, _, u) => {
        const offset = Number(r.query.get("offset") ?? 0);
        const all = [...(this.lists.get(u) ?? new Map<number, Json>())];
        const page = all.slice(offset, offset + this.pageSize);
        const more = this.endlessPaging || offset + this.pageSize < all.length;
        return {
          body: {
            data: page.map(([id, s]) => ({ node: node(id), list_status: s })),
            paging: more
              ? {
                  next: `${this.publicBase}/users/@me/mangalist?offset=${offset + this.pageSize}&limit=${this.pageSize}`,
                }
              : {},
          },
        };
      }),
    );
  }

  /** The user approving on the site: the code the return carries. */
  authorize(user: number, authorizeUrl: string): string {
    const u = new URL(authorizeUrl);
    const code = `code-${this.next++}`;
    this.codes.set(code, {
      user,
      challenge: u.searchParams.get("code_challenge")!,
      redirect: u.searchParams.get("redirect_uri")!,
    });
    return code;
  }
}

/** Shikimori: its API and OAuth on the site, refusing any request without `user-agent: Pagelin`. */
export class FakeShikimori extends FakeSite {
  users = new Map<number, { nickname: string }>();
  mangas = new Map<number, Json>();
  rates = new Map<
    number,
    { user_id: number; target_id: number; status: string; chapters: number; volumes: number; score: number }
  >();
  tokens = new Map<string, number>();
  refreshes = new Map<string, number>();
  private codes = new Map<string, { user: number; redirect: string }>();
  private next = 1;

  constructor() {
    super();
    const who = (r: SiteRequest) =>
      this.tokens.get(/^Bearer (.+)$/.exec(String(r.headers.authorization ?? ""))?.[1] ?? "");
    const agent =
      (h: Handler): Handler =>
      (r, p) =>
        r.headers["user-agent"] === "Pagelin"
          ? h(r, p)
          : { status: 403, body: ["Forbidden: name your program in User-Agent"] };
    const signed = (h: (r: SiteRequest, p: string[], user: number) => SiteAnswer): Handler =>
      agent((r, p) => {
        const u = who(r);
        return u === undefined ? { status: 401, body: { message: "You need to sign in" } } : h(r, p, u);
      });
    const issue = (user: number) => {
      const n = this.next++;
      this.tokens.set(`shiki-token-${n}`, user);
      this.refreshes.set(`shiki-refresh-${n}`, user);
      return {
        body: {
          access_token: `shiki-token-${n}`,
          refresh_token: `shiki-refresh-${n}`,
          expires_in: 86400,
          token_type: "Bearer",
        },
      };
    };
    const rate = (id: number) => ({ id, ...this.rates.get(id)!, target_type: "Manga" });
    this.route(
      "POST",
      /^\/oauth\/token$/,
      agent((r) => {
        const f = formOf(r);
        if (f.get("grant_type") === "authorization_code") {
          const c = this.codes.get(f.get("code") ?? "");
          if (!c || c.redirect !== f.get("redirect_uri"))
            return { status: 400, body: { error: "invalid_grant", error_description: "The code is not valid." } };
          this.codes.delete(f.get("code")!);
          return issue(c.user);
        }
        const user = this.refreshes.get(f.get("refresh_token") ?? "");
        if (user === undefined)
          return { status: 400, body: { error: "invalid_grant", error_description: "Refresh token revoked." } };
        this.refreshes.delete(f.get("refresh_token")!);
        return issue(user);
      }),
    );
    this.route(
      "GET",
      /^\/api\/users\/whoami$/,
      signed((_, __, u) => ({
        body: { id: u, nickname: this.users.get(u)!.nickname, image: { x48: "/system/users/x48/1.png" }, url: null },
      })),
    );
    this.route(
      "GET",
      /^\/api\/mangas$/,
      agent((r) => ({
        body: [...this.mangas.entries()]
          .filter(([, m]) =>
            String(m.name)
              .toLowerCase()
              .includes((r.query.get("search") ?? "").toLowerCase()),
          )
          .map(([id, m]) => ({ id, ...m })),
      })),
    );
    this.route(
      "GET",
      /^\/api\/mangas\/(\d+)$/,
      agent((_, [id]) =>
        this.mangas.has(Number(id))
          ? { body: { id: Number(id), ...this.mangas.get(Number(id)) } }
          : { status: 404, body: { message: "Not found" } },
      ),
    );
    this.route(
      "GET",
      /^\/api\/v2\/user_rates$/,
      signed((r) => ({
        body: [...this.rates.keys()]
          .filter((id) => {
            const x = this.rates.get(id)!;
            return String(x.user_id) === r.query.get("user_id") && String(x.target_id) === r.query.get("target_id");
          })
          .map(rate),
      })),
    );
    this.route(
      "POST",
      /^\/api\/v2\/user_rates$/,
      signed((r, _, u) => {
        const b = (r.body as { user_rate: Json }).user_rate;
        if (Number(b.user_id) !== u) return { status: 403, body: ["Not yours"] };
        const id = this.next++;
        this.rates.set(id, {
          chapters: 0,
          volumes: 0,
          score: 0,
          ...(b as object),
          user_id: u,
          target_id: Number(b.target_id),
        } as never);
        return { status: 201, body: rate(id) };
      }),
    );
    this.route(
      "PATCH",
      /^\/api\/v2\/user_rates\/(\d+)$/,
      signed((r, [id], u) => {
        const x = this.rates.get(Number(id));
        if (!x || x.user_id !== u) return { status: 404, body: { message: "Not found" } };
        Object.assign(x, (r.body as { user_rate: Json }).user_rate);
        return { body: rate(Number(id)) };
      }),
    );
    this.route(
      "DELETE",
      /^\/api\/v2\/user_rates\/(\d+)$/,
      signed((_, [id]) =>
        this.rates.delete(Number(id)) ? { status: 204 } : { status: 404, body: { message: "Not found" } },
      ),
    );
    this.route(
      "GET",
      /^\/api\/users\/(\d+)\/manga_rates$/,
      signed((r, [uid]) => {
        const limit = Number(r.query.get("limit"));
        const page = Number(r.query.get("page"));
        const mine = [...this.rates.keys()].filter((id) => this.rates.get(id)!.user_id === Number(uid));
        return {
          body: mine.slice((page - 1) * limit, page * limit).map((id) => {
            const x = this.rates.get(id)!;
            const m = this.mangas.get(x.target_id);
            return {
              ...rate(id),
              updated_at: "2026-01-01T00:00:00.000+03:00",
              manga: m ? { id: x.target_id, ...m } : null,
            };
          }),
        };
      }),
    );
  }

  authorize(user: number, authorizeUrl: string): string {
    const code = `code-${this.next++}`;
    this.codes.set(code, { user, redirect: new URL(authorizeUrl).searchParams.get("redirect_uri")! });
    return code;
  }
}
