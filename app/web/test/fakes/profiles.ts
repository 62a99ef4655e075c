// The profile service's side of the fake web service: one profile per account and readers made up by the
// tests, follows between them, notices, presence and the lists the community pages read. It keeps only
// what the front end reads and sends; tests look at `published` and `presence` to see what arrived.
import type { FakeAnswer, FakeRequest, FakeService, ServiceUser } from "./service";

export interface FakeProfile {
  /** The account id, or "reader:<name>" for a reader made up by a test. */
  id: string;
  username: string;
  image_url: string | null;
  still_url: string | null;
  banner_url: string | null;
  joined: number;
  badges: Record<string, number> | { id: string; at: number }[] | null;
  has_photo: boolean;
  mascot_picked: boolean;
  photo_hidden: boolean;
  animated: boolean;
  settings: Record<string, unknown>;
  /** The last snapshot published, as it came. */
  snapshot: Record<string, unknown> | null;
  /** Online readers and what they read. */
  online: boolean;
  reading: unknown;
}

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const USERNAME = /^[A-Za-z0-9._-]{3,32}$/;
const NOT_SIGNED_IN = { status: 401, body: { detail: "Sign in to continue." } };

export class FakeProfiles {
  readonly byId = new Map<string, FakeProfile>();
  /** Who follows whom, as "follower→followed" profile ids. */
  readonly follows = new Set<string>();
  /** Every PUT /api/profile/me body, in arrival order. */
  readonly published: Record<string, unknown>[] = [];
  /** Every presence `reading` sent, in arrival order. */
  readonly presence: unknown[] = [];
  /** Notices per profile id: what GET /api/profile/me/notices filters by `since`. */
  readonly notices = new Map<string, { kind: string; username: string; at?: number }[]>();
  /** What GET /api/profile/rankings answers, per board. */
  rankings: Record<string, { rows: unknown[]; me?: unknown }> = {};
  /** What GET /api/profile/popular answers, per `days`. */
  popular: Record<number, unknown[]> = {};
  /** The service's clock for `now` in the notices' answer; the real time unless a test sets it. */
  clock: () => number = () => Date.now();

  constructor(private readonly service: FakeService) {}

  /** The profile of an account, made on first use with an empty username. */
  of(id: string): FakeProfile {
    let p = this.byId.get(id);
    if (!p) {
      p = {
        id,
        username: "",
        image_url: null,
        still_url: null,
        banner_url: null,
        joined: Date.UTC(2025, 0, 15),
        badges: {},
        has_photo: false,
        mascot_picked: false,
        photo_hidden: false,
        animated: false,
        settings: { public: true, show_reading: true, show_stats: true, show_activity: true },
        snapshot: null,
        online: false,
        reading: null,
      };
      this.byId.set(id, p);
    }
    return p;
  }

  /** A reader who is not signed in here: found by name, followed and following through the routes. */
  reader(username: string, fields: Partial<FakeProfile> = {}): FakeProfile {
    const p = this.of(`reader:${username}`);
    Object.assign(p, { username }, fields);
    return p;
  }

  byName(username: string): FakeProfile | undefined {
    return [...this.byId.values()].find((p) => p.username && p.username === username);
  }

  /** Makes `follower` follow `followed` (both usernames or ids). */
  follow(follower: string, followed: string): void {
    this.follows.add(`${this.idOf(follower)}→${this.idOf(followed)}`);
  }

  private idOf(name: string): string {
    return this.byName(name)?.id ?? name;
  }

  private isFollowing(a: string, b: string) {
    return this.follows.has(`${a}→${b}`);
  }

  private counts(id: string) {
    const followers = [...this.byId.keys()].filter((o) => this.isFollowing(o, id));
    const following = [...this.byId.keys()].filter((o) => this.isFollowing(id, o));
    return {
      followers: followers.length,
      following: following.length,
      friends: followers.filter((o) => this.isFollowing(id, o)).length,
    };
  }

  private relation(me: string | null, them: string) {
    const following = !!me && this.isFollowing(me, them);
    const followed_by = !!me && this.isFollowing(them, me);
    return { following, followed_by, friends: following && followed_by };
  }

  own(p: FakeProfile) {
    const { id: _, snapshot: _s, online: _o, reading: _r, ...rest } = p;
    return { ...rest, follows: this.counts(p.id) };
  }

  private publicView(p: FakeProfile, viewer: string | null) {
    const relation = this.relation(viewer, p.id);
    if (p.settings.public !== true && !relation.friends && viewer !== p.id)
      return { username: p.username, relation, locked: true };
    const snap = p.snapshot ?? {};
    const shown = (k: string) => p.settings[k] === true;
    const shared = new Set(Array.isArray(p.settings.collections) ? p.settings.collections : []);
    return {
      username: p.username,
      image_url: p.image_url,
      still_url: p.still_url,
      banner_url: p.banner_url,
      joined: p.joined,
      badges: p.settings.show_badges === false ? {} : p.badges,
      featured: Array.isArray(p.settings.badges) ? p.settings.badges : null,
      ...(shown("show_reading") ? { reading: snap.reading ?? [] } : {}),
      ...(shown("show_stats") ? { stats: snap.stats ?? {} } : {}),
      ...(shown("show_activity") ? { activity: [] } : {}),
      ...(Array.isArray(snap.collections)
        ? { collections: snap.collections.filter((c) => isObject(c) && shared.has(c.id)) }
        : {}),
      color: typeof p.settings.color === "string" ? p.settings.color : null,
      relation,
      follows: this.counts(p.id),
      follows_open: p.settings.show_follows !== false,
      locked: false,
    };
  }

  private listOf(id: string, list: string, viewer: string | null): FakeAnswer {
    const ids = [...this.byId.keys()].filter((o) =>
      list === "followers"
        ? this.isFollowing(o, id)
        : list === "following"
          ? this.isFollowing(id, o)
          : this.isFollowing(o, id) && this.isFollowing(id, o),
    );
    const rows = ids.map((o) => {
      const p = this.byId.get(o)!;
      const r = this.relation(viewer, o);
      return {
        username: p.username,
        image_url: p.image_url,
        you: o === viewer,
        friend: r.friends,
        following: r.following,
        follows_you: r.followed_by,
        private: p.settings.public !== true,
      };
    });
    return { body: { rows, total: rows.length } };
  }

  install(): void {
    const s = this.service;
    const me =
      (
        handler: (req: FakeRequest, p: FakeProfile, user: ServiceUser) => FakeAnswer,
      ): ((req: FakeRequest) => FakeAnswer) =>
      (req) =>
        req.user ? handler(req, this.of(req.user.id), req.user) : NOT_SIGNED_IN;
    const body = (req: FakeRequest) => (isObject(req.body) ? req.body : {});
    const pictureUrl = (kind: string, p: FakeProfile, gif: boolean) =>
      `${s.url}/api/profile/img/${kind}-${encodeURIComponent(p.id)}-${this.published.length}.${gif ? "gif" : "jpg"}`;

    s.route(
      "GET /api/profile/me",
      me((_, p) => ({ body: this.own(p) })),
    );
    s.route(
      "PUT /api/profile/me",
      me((req, p) => {
        const b = body(req);
        this.published.push(b);
        if (isObject(b.settings)) p.settings = { ...p.settings, ...b.settings };
        if (isObject(b.snapshot)) p.snapshot = b.snapshot;
        return { body: this.own(p) };
      }),
    );
    s.route(
      "PUT /api/profile/me/username",
      me((req, p) => {
        const name = body(req).username;
        if (typeof name !== "string" || !USERNAME.test(name))
          return { status: 400, body: { detail: "Use 3–32 letters, numbers, dots, dashes or underscores." } };
        const taken = this.byName(name);
        if (taken && taken !== p) return { status: 409, body: { detail: "That username is taken." } };
        p.username = name;
        return { body: this.own(p) };
      }),
    );
    s.route(
      "POST /api/profile/me/avatar",
      me((req, p) => {
        const b = body(req);
        if (typeof b.image !== "string" || !b.image.startsWith("data:image/"))
          return { status: 400, body: { detail: "That picture couldn't be read." } };
        const gif = b.image.startsWith("data:image/gif");
        Object.assign(p, {
          image_url: pictureUrl("avatar", p, gif),
          still_url: gif && typeof b.still === "string" ? pictureUrl("still", p, false) : null,
          has_photo: true,
          mascot_picked: false,
          animated: gif,
        });
        return { body: this.own(p) };
      }),
    );
    s.route(
      "DELETE /api/profile/me/avatar",
      me((_, p) => {
        Object.assign(p, { image_url: null, still_url: null, has_photo: false, animated: false });
        return { body: this.own(p) };
      }),
    );
    s.route(
      "POST /api/profile/me/banner",
      me((req, p) => {
        const image = body(req).image;
        if (typeof image !== "string" || !image.startsWith("data:image/"))
          return { status: 400, body: { detail: "That picture couldn't be read." } };
        p.banner_url = pictureUrl("banner", p, image.startsWith("data:image/gif"));
        return { body: this.own(p) };
      }),
    );
    s.route(
      "DELETE /api/profile/me/banner",
      me((_, p) => {
        p.banner_url = null;
        return { body: this.own(p) };
      }),
    );
    s.route(
      "PUT /api/profile/me/mascot",
      me((req, p) => {
        const id = body(req).mascot;
        if (id === null) Object.assign(p, { mascot_picked: false, image_url: p.has_photo ? p.image_url : null });
        else if (typeof id === "string" && /^[a-z]+$/.test(id))
          Object.assign(p, { mascot_picked: true, image_url: `${s.url}/api/profile/mascot/${id}.svg?v=1` });
        else return { status: 400, body: { detail: "Unknown mascot." } };
        return { body: this.own(p) };
      }),
    );
    s.route(
      "PUT /api/profile/me/presence",
      me((req, p) => {
        const reading = body(req).reading ?? null;
        this.presence.push(reading);
        p.online = true;
        p.reading = reading;
        return { status: 204 };
      }),
    );
    s.route(
      "GET /api/profile/me/notices",
      me((req, p) => {
        const since = Number(req.query.get("since") ?? 0);
        const all = this.notices.get(p.id) ?? [];
        return { body: { notices: all.filter((n) => (n.at ?? 0) > since), now: this.clock() } };
      }),
    );
    s.route(
      "GET /api/profile/me/follows",
      me((req, p) => this.listOf(p.id, req.query.get("list") ?? "followers", p.id)),
    );
    s.route("GET /api/profile/u/:name", (req) => {
      const p = this.byName(req.params.name);
      const viewer = req.user ? this.of(req.user.id).id : null;
      if (!p) return { status: 404, body: { detail: "No reader by that name." } };
      const view = this.publicView(p, viewer);
      return view.locked && !viewer ? { status: 404, body: { detail: "This profile is private." } } : { body: view };
    });
    s.route("GET /api/profile/u/:name/follows", (req) => {
      const p = this.byName(req.params.name);
      if (!p) return { status: 404, body: { detail: "No reader by that name." } };
      if (p.settings.show_follows === false)
        return { status: 403, body: { detail: "This reader keeps their lists to themselves." } };
      return this.listOf(p.id, req.query.get("list") ?? "followers", req.user ? req.user.id : null);
    });
    const followRoute = (on: boolean) =>
      me((req, p) => {
        const other = this.byName(req.params.name);
        if (!other) return { status: 404, body: { detail: "No reader by that name." } };
        if (other === p) return { status: 400, body: { detail: "You can't follow yourself." } };
        if (on) this.follows.add(`${p.id}→${other.id}`);
        else this.follows.delete(`${p.id}→${other.id}`);
        return { body: { relation: this.relation(p.id, other.id), counts: this.counts(other.id) } };
      });
    s.route("PUT /api/profile/follow/:name", followRoute(true));
    s.route("DELETE /api/profile/follow/:name", followRoute(false));
    s.route("GET /api/profile/search", (req) => {
      const q = (req.query.get("q") ?? "").toLowerCase();
      const results = [...this.byId.values()]
        .filter((p) => p.username && p.settings.public === true && p.username.toLowerCase().includes(q))
        .map((p) => ({ username: p.username, image_url: p.image_url }));
      return { body: { results } };
    });
    s.route("GET /api/profile/rankings", (req) => {
      const board = this.rankings[req.query.get("board") ?? ""];
      return { body: { rows: board?.rows ?? [], me: board?.me ?? null } };
    });
    s.route("GET /api/profile/online", (req) => {
      const viewer = req.user?.id ?? null;
      const rows = [...this.byId.values()]
        .filter((p) => p.online && p.username && p.settings.public === true && p.settings.show_online !== false)
        .map((p) => {
          const r = this.relation(viewer, p.id);
          return {
            username: p.username,
            image_url: p.image_url,
            reading: p.reading,
            friend: r.friends,
            following: r.following,
          };
        });
      return { body: { rows, recent: [] } };
    });
    s.route("GET /api/profile/popular", (req) => {
      const days = Number(req.query.get("days") ?? 7);
      return { body: { rows: this.popular[days] ?? [], days } };
    });
    s.route("POST /api/profile/popular/search", () => ({ status: 204 }));
  }
}
