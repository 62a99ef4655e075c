// A local stand-in for the product's web service (Node `http` on 127.0.0.1), for Vitest and the browser tests.
// Routes live in a table keyed "METHOD /path": the account's are built in, and tests or later features add
// theirs with `route`. `script` puts one-shot answers in front of a route (a 500, a body that is not JSON, an
// answer held until the test releases it). Every request is logged.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import { randomBytes } from "node:crypto";
import type { AddressInfo } from "node:net";
import { FakeProfiles } from "./profiles";

export interface ServiceUser {
  id: string;
  email: string;
  name: string;
}

/** The reader most tests sign in as. */
export const USER: ServiceUser = { id: "u1", email: "mika@example.org", name: "Mika" };

/** A series the link lookup finds on AniList, as `lookups` holds it: a title, author and status, and `fields`. */
export const foundOnAniList = (fields: Record<string, unknown>) => ({
  source: "AniList",
  fields: { title: "Salt Roads", author: "K. Ito", status: "Ongoing", ...fields },
});

/** The contribution a new series read from a pasted `link` is sent as. */
export const newSeriesFromLink = (link: string, fields: Record<string, unknown>) => ({
  kind: "new",
  series_id: null,
  series_title: null,
  link,
  note: null,
  fields,
});

export interface FakeRequest {
  method: string;
  path: string;
  query: URLSearchParams;
  headers: IncomingHttpHeaders;
  /** The body parsed as JSON; undefined when empty or not JSON. */
  body: unknown;
  raw: string;
  /** The account the bearer token names; null without one. */
  user: ServiceUser | null;
  at: number;
  /** The path's ":name" parts of a route such as "POST /api/requests/:id/privacy". */
  params: Record<string, string>;
}

export interface FakeAnswer {
  status?: number;
  /** Sent as JSON. */
  body?: unknown;
  /** Sent as it is, in place of `body`. */
  raw?: string;
  headers?: Record<string, string>;
  /** Held until this settles (then answered). */
  hold?: Promise<unknown>;
}

export type Route = (req: FakeRequest, service: FakeService) => FakeAnswer | Promise<FakeAnswer>;

/** What the service keeps per account. */
export interface AccountData {
  progress: Record<string, Record<string, unknown>>;
  settings: Record<string, string>;
  settingsAt: number;
  follows: string[];
  requests: Record<string, unknown>[];
  /** What GET /api/contrib/mine answers with; tests fill it. */
  contrib: { items: Record<string, unknown>[]; admin: boolean; max_pending?: number };
  /** The collections as the last PUT left them, stamped with the service's time. */
  collections: { status: unknown; collections: unknown; updatedAt: number };
}

export interface CatalogueData {
  index: unknown[];
  /** Series id → its volume plan; an id without one is answered as missing. */
  plans: Record<string, unknown>;
  updates: Record<string, { chaptersUpdatedAt?: string; volumePlanUpdatedAt?: string }>;
  windowDays: number;
  overlay: unknown;
  /** Series id → volume number → path on the site. */
  covers: Record<string, Record<string, string>>;
}

interface Link {
  code: string;
  secret: string;
  approvedFor: ServiceUser | null;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const num = (v: unknown) => (typeof v === "number" && Number.isFinite(v) ? v : 0);

export const BAD_TOKEN = { status: 401, body: { detail: "Your session has ended. Sign in again." } };

export class FakeService {
  readonly log: FakeRequest[] = [];
  private readonly routes = new Map<string, Route>();
  private readonly scripted = new Map<string, FakeAnswer[]>();
  private readonly gates = new Map<string, Promise<void>>();
  private readonly tokens = new Map<string, ServiceUser>();
  private readonly links = new Map<string, Link>();
  readonly accounts = new Map<string, AccountData>();
  /** The contributions waiting for review, in the order GET /api/contrib/queue gives them; tests fill it. */
  contribQueue: Record<string, unknown>[] = [];
  /** What GET /api/contrib/lookup answers for a link; a link without an entry is answered 404. */
  lookups: Record<string, unknown> = {};
  /** The announcements GET /api/news answers with, as they are; tests fill it. */
  news: unknown = [];
  /** The catalogue the service publishes; tests fill it. */
  readonly catalogue: CatalogueData = {
    index: [],
    plans: {},
    updates: {},
    windowDays: 7,
    overlay: { added: [], edits: {} },
    covers: {},
  };

  /** The contributions leaderboard by "<period>:<by>" ("points" without `by`); tests fill it. */
  readonly leaderboard: Record<string, unknown> = {};
  /** The profile service's accounts, readers, follows and what arrived; see profiles.ts. */
  readonly profiles: FakeProfiles = new FakeProfiles(this);

  private constructor(
    private readonly server: Server,
    readonly url: string,
  ) {
    this.installAccountRoutes();
    this.profiles.install();
    this.installLeaderboard();
  }

  static start(): Promise<FakeService> {
    return new Promise((resolve, reject) => {
      let service: FakeService | null = null;
      const server = createServer((req, res) => {
        const chunks: Buffer[] = [];
        req.on("data", (c: Buffer) => chunks.push(c));
        req.on("end", () => void service!.answer(req.method ?? "GET", req.url ?? "/", req.headers, chunks, res));
      });
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => {
        const { port } = server.address() as AddressInfo;
        service = new FakeService(server, `http://127.0.0.1:${port}`);
        resolve(service);
      });
    });
  }

  close(): Promise<void> {
    return new Promise((resolve) => {
      this.server.closeAllConnections?.();
      this.server.close(() => resolve());
    });
  }

  /** Adds or replaces a route. */
  route(key: string, handler: Route): this {
    this.routes.set(key, handler);
    return this;
  }

  /** One-shot answers to "METHOD /path", given in turn before the route answers again. */
  script(key: string, ...answers: FakeAnswer[]): this {
    this.scripted.set(key, [...(this.scripted.get(key) ?? []), ...answers]);
    return this;
  }

  /** Requests to "METHOD /path" wait (after they are logged) until the returned function is called; then the
   *  route answers them as usual. */
  gate(key: string): () => void {
    let open!: () => void;
    const p = new Promise<void>((r) => (open = r));
    this.gates.set(key, p);
    return () => {
      if (this.gates.get(key) === p) this.gates.delete(key);
      open();
    };
  }

  requests(key?: string): FakeRequest[] {
    return key ? this.log.filter((r) => `${r.method} ${r.path}` === key) : this.log;
  }

  /** A user signed in on the site, with a bearer token the desktop may hold. */
  signIn(user: ServiceUser, token = `tok-${randomBytes(9).toString("hex")}`): string {
    this.tokens.set(token, user);
    this.account(user.id);
    return token;
  }

  account(id: string): AccountData {
    let a = this.accounts.get(id);
    if (!a)
      this.accounts.set(
        id,
        (a = {
          progress: {},
          settings: {},
          settingsAt: 0,
          follows: [],
          requests: [],
          contrib: { items: [], admin: false },
          collections: { status: {}, collections: [], updatedAt: 0 },
        }),
      );
    return a;
  }

  /** What the approval page does for a signed-in user: the code's next poll answers "approved". */
  approve(code: string, user: ServiceUser): boolean {
    const link = this.links.get(code);
    if (!link) return false;
    link.approvedFor = user;
    return true;
  }

  /** The code of the last link made. */
  lastCode(): string | null {
    return [...this.links.keys()].pop() ?? null;
  }

  private installAccountRoutes(): void {
    const withUser =
      (handler: (req: FakeRequest, a: AccountData) => FakeAnswer): Route =>
      (req) =>
        req.user ? handler(req, this.account(req.user.id)) : BAD_TOKEN;
    this.route("POST /api/desktop/start", () => {
      const letters = () => randomBytes(4).toString("hex").slice(0, 4).toUpperCase();
      const link: Link = {
        code: `${letters()}-${letters()}-${letters()}`,
        secret: randomBytes(16).toString("hex"),
        approvedFor: null,
      };
      this.links.set(link.code, link);
      return { body: { code: link.code, secret: link.secret } };
    });
    this.route("POST /api/desktop/poll", (req) => {
      const b = isObject(req.body) ? req.body : {};
      const link = typeof b.code === "string" ? this.links.get(b.code) : undefined;
      if (!link || b.secret !== link.secret)
        return { status: 404, body: { detail: "This link code is invalid or expired." } };
      if (!link.approvedFor) return { body: { status: "pending" } };
      return { body: { status: "approved", token: this.signIn(link.approvedFor), user: link.approvedFor } };
    });
    this.route("POST /api/desktop/approve", (req) => {
      const b = isObject(req.body) ? req.body : {};
      if (!req.user) return BAD_TOKEN;
      if (typeof b.code !== "string" || !this.approve(b.code, req.user))
        return { status: 404, body: { detail: "This link code is invalid or expired." } };
      return { body: { ok: true } };
    });
    this.route(
      "GET /api/progress",
      withUser((_, a) => ({ body: { entries: a.progress } })),
    );
    // The later change wins whole; equal times keep what the service has.
    this.route(
      "PUT /api/progress",
      withUser((req, a) => {
        const entries = isObject(req.body) && isObject(req.body.entries) ? req.body.entries : {};
        for (const [k, v] of Object.entries(entries))
          if (isObject(v) && num(v.updatedAt) > (a.progress[k] ? num(a.progress[k].updatedAt) : -1)) a.progress[k] = v;
        return { body: { entries: a.progress } };
      }),
    );
    this.route(
      "GET /api/settings",
      withUser((_, a) => ({ body: { settings: a.settings, updatedAt: a.settingsAt } })),
    );
    this.route(
      "PUT /api/settings",
      withUser((req, a) => {
        const b = isObject(req.body) ? req.body : {};
        if (!isObject(b.settings)) return { status: 400, body: { detail: "settings must be an object" } };
        a.settings = Object.fromEntries(Object.entries(b.settings).filter(([, v]) => typeof v === "string")) as Record<
          string,
          string
        >;
        a.settingsAt = Math.max(num(b.updatedAt), a.settingsAt + 1);
        return { body: { settings: a.settings, updatedAt: a.settingsAt } };
      }),
    );
    this.route("GET /api/news", () => ({ body: this.news }));
    // Requests: the board holds every account's public requests without names, and the asker's own.
    this.route(
      "GET /api/requests/mine",
      withUser((_, a) => ({ body: { requests: a.requests.map((r) => ({ ...r, mine: true })) } })),
    );
    this.route(
      "GET /api/requests/all",
      withUser((req, a) => {
        const others = [...this.accounts.values()]
          .filter((o) => o !== a)
          .flatMap((o) => o.requests.filter((r) => !r.private).map(({ name: _, ...r }) => r));
        return { body: { requests: [...a.requests.map((r) => ({ ...r, name: req.user!.name })), ...others] } };
      }),
    );
    this.route(
      "POST /api/requests",
      withUser((req, a) => {
        const b = isObject(req.body) ? req.body : {};
        if (typeof b.title !== "string" || !b.title) return { status: 400, body: { detail: "A title is needed." } };
        const r = { ...b, id: `r${a.requests.length + 1}`, status: "new", created: Math.floor(Date.now() / 1000) };
        a.requests.unshift(r);
        return { body: r };
      }),
    );
    this.route(
      "POST /api/requests/:id/privacy",
      withUser((req, a) => {
        const r = a.requests.find((x) => x.id === req.params.id);
        if (!r) return { status: 404, body: { detail: "No such request." } };
        r.private = isObject(req.body) && req.body.private === true;
        return { body: r };
      }),
    );
    this.route(
      "GET /api/contrib/mine",
      withUser((_, a) => ({ body: a.contrib })),
    );
    this.route(
      "GET /api/contrib/lookup",
      withUser((req) => {
        const found = this.lookups[req.query.get("url") ?? ""];
        return found ? { body: found } : { status: 404, body: { detail: "Nothing at that link." } };
      }),
    );
    // A sent contribution waits first in the sender's list, as the service would keep it.
    this.route(
      "POST /api/contrib/submit",
      withUser((req, a) => {
        const b = isObject(req.body) ? req.body : {};
        const c = {
          ...b,
          id: `k${a.contrib.items.length + 1}`,
          status: "pending",
          points: b.kind === "edit" ? 3 : 10,
          created: Math.floor(Date.now() / 1000),
          series_title: b.series_title ?? (isObject(b.fields) ? b.fields.title : null),
        };
        a.contrib.items.unshift(c);
        return { body: c };
      }),
    );
    this.route(
      "DELETE /api/contrib/item/:id",
      withUser((req, a) => {
        a.contrib.items = a.contrib.items.filter((c) => c.id !== req.params.id);
        return { body: { ok: true } };
      }),
    );
    this.route(
      "GET /api/contrib/queue",
      withUser((_, a) =>
        a.contrib.admin ? { body: { items: this.contribQueue } } : { status: 403, body: { detail: "Reviewers only." } },
      ),
    );
    this.route(
      "POST /api/contrib/item/:id/review",
      withUser((req, a) => {
        if (!a.contrib.admin) return { status: 403, body: { detail: "Reviewers only." } };
        this.contribQueue = this.contribQueue.filter((c) => c.id !== req.params.id);
        return { body: { ok: true } };
      }),
    );
    this.route(
      "GET /api/collections",
      withUser((_, a) => ({ body: a.collections })),
    );
    this.route(
      "PUT /api/collections",
      withUser((req, a) => {
        const b = isObject(req.body) ? req.body : {};
        a.collections = { status: b.status, collections: b.collections, updatedAt: Date.now() };
        return { body: a.collections };
      }),
    );
    this.route("GET /api/catalog/index", () => ({ body: this.catalogue.index }));
    this.route("GET /api/catalog/plans", (req) => {
      const ids = (req.query.get("ids") ?? "").split(",").filter(Boolean);
      const plans: Record<string, unknown> = {};
      const missing: string[] = [];
      for (const id of ids) {
        if (id in this.catalogue.plans) plans[id] = this.catalogue.plans[id];
        else missing.push(id);
      }
      return { body: { plans, missing } };
    });
    this.route("GET /api/catalog/updates", () => ({
      body: { updates: this.catalogue.updates, windowDays: this.catalogue.windowDays },
    }));
    this.route("GET /api/contrib/catalog", () => ({ body: this.catalogue.overlay }));
    this.route("GET /api/covers", (req) => {
      const covers = this.catalogue.covers[req.query.get("seriesId") ?? ""];
      return { body: covers ? { matched: true, covers } : { matched: false, covers: {} } };
    });
    this.route(
      "GET /api/follows",
      withUser((_, a) => ({ body: { ids: a.follows } })),
    );
    this.route(
      "PUT /api/follows",
      withUser((req, a) => {
        const ids = isObject(req.body) && Array.isArray(req.body.ids) ? req.body.ids : null;
        if (!ids || !ids.every((i) => typeof i === "string"))
          return { status: 400, body: { detail: "ids must be strings" } };
        a.follows = [...new Set(ids as string[])];
        return { body: { ids: a.follows } };
      }),
    );
  }

  private installLeaderboard(): void {
    this.route("GET /api/contrib/leaderboard", (req) => ({
      body: { rows: this.leaderboard[`${req.query.get("period")}:${req.query.get("by") ?? "points"}`] ?? [] },
    }));
  }

  /** A route whose path has ":name" parts matching this one, with those parts put in `req.params`. */
  private patternRoute(method: string, path: string, req: FakeRequest): Route | undefined {
    const parts = path.split("/");
    for (const [key, route] of this.routes) {
      const [m, pattern] = key.split(" ");
      const want = pattern.split("/");
      if (m !== method || !pattern.includes(":") || want.length !== parts.length) continue;
      const params: Record<string, string> = {};
      if (
        want.every((w, i) =>
          w.startsWith(":") ? ((params[w.slice(1)] = decodeURIComponent(parts[i])), true) : w === parts[i],
        )
      ) {
        req.params = params;
        return route;
      }
    }
    return undefined;
  }

  private async answer(
    method: string,
    target: string,
    headers: IncomingHttpHeaders,
    chunks: Buffer[],
    res: import("node:http").ServerResponse,
  ): Promise<void> {
    const u = new URL(target, this.url);
    const raw = Buffer.concat(chunks).toString("utf8");
    let body: unknown;
    try {
      body = raw ? JSON.parse(raw) : undefined;
    } catch {
      body = undefined;
    }
    const auth = headers.authorization ?? "";
    const user = auth.startsWith("Bearer ") ? (this.tokens.get(auth.slice(7)) ?? null) : null;
    const req: FakeRequest = {
      method,
      path: u.pathname,
      query: u.searchParams,
      headers,
      body,
      raw,
      user,
      at: Date.now(),
      params: {},
    };
    this.log.push(req);
    const key = `${method} ${u.pathname}`;
    let a: FakeAnswer;
    try {
      await this.gates.get(key);
      const queued = this.scripted.get(key);
      const route = this.routes.get(key) ?? this.patternRoute(method, u.pathname, req);
      a = queued?.length
        ? queued.shift()!
        : route
          ? await route(req, this)
          : { status: 404, body: { detail: "Not found" } };
      if (a.hold) await a.hold.catch(() => {});
    } catch (e) {
      a = { status: 500, raw: String(e) };
    }
    const text = a.raw ?? (a.body === undefined ? "" : JSON.stringify(a.body));
    const status = a.status ?? 200;
    res.writeHead(status, {
      ...(a.raw === undefined && a.body !== undefined ? { "content-type": "application/json" } : {}),
      ...a.headers,
    });
    res.end(status === 204 ? undefined : text);
  }
}
