// Local stand-ins of the tracking sites, shaped like their APIs (Node `http` on 127.0.0.1, one server per
// site). Each keeps the user's list and logs every request; `script` puts one-shot answers in front.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";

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
type Handler = (req: SiteRequest, params: string[]) => SiteAnswer;

class FakeSite {
  readonly log: SiteRequest[] = [];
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
        let body: unknown;
        try {
          body = raw ? JSON.parse(raw) : undefined;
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
        res.writeHead(a.status ?? 200, { "content-type": "application/json", ...a.headers });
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
