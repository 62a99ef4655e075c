// A local stand-in for the Read Together room service (the `ws` package on 127.0.0.1), for Vitest and the
// browser tests. It keeps rooms well enough for a client to create, join, chat and come back to its seat;
// tests script the rest: `on` answers a frame type in place of the built-in rules, `send` and `sendRaw` push
// frames, `closeAll` and `Connection.close` close with a chosen code, `refuse` drops every new connection and
// `silent` accepts and never answers. Every frame received is logged. The rooms list is served over HTTP at
// "/together/rooms", and `serveRoomsOn` adds the same route to the fake web service.
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { WebSocketServer, type WebSocket } from "ws";
import type { FakeService } from "./service";

export type Frame = Record<string, unknown> & { t?: unknown };

export interface LoggedFrame {
  conn: number;
  frame: Frame;
  /** As it arrived. */
  raw: string;
}

export interface FakeMember {
  id: string;
  key: string;
  name: string;
  avatar: string;
  token: string;
  joinedAt: number;
  /** The last copy state the member reported. */
  have?: { state: unknown; progress: unknown } | null;
}

export interface FakeRoom {
  code: string;
  owner: string;
  host: string;
  size: number;
  password: string;
  lobby: boolean;
  isPublic: boolean;
  chatOn: boolean;
  drawOn: boolean;
  series: string;
  label: string;
  startedAt: number;
  /** Seat key → member; a seat outlives its connection. */
  seats: Map<string, FakeMember>;
  /** Member id → the connection sitting there now. */
  here: Map<string, Connection>;
  chat: Frame[];
}

export class Connection {
  readonly frames: Frame[] = [];
  room: FakeRoom | null = null;
  member: FakeMember | null = null;
  closedWith: number | null = null;
  constructor(
    readonly id: number,
    private readonly ws: WebSocket,
  ) {}
  send(frame: Frame) {
    this.sendRaw(JSON.stringify(frame));
  }
  sendRaw(text: string) {
    if (this.ws.readyState === 1) this.ws.send(text);
  }
  close(code = 1000) {
    this.ws.close(code);
  }
  /** Drops the TCP connection without a close frame. */
  cut() {
    this.ws.terminate();
  }
  get open() {
    return this.closedWith === null;
  }
}

/** Answers one frame type; true when the frame was handled (the built-in rules then leave it). */
export type FrameHandler = (conn: Connection, frame: Frame, fake: FakeTogether) => boolean | void;

export class FakeTogether {
  readonly log: LoggedFrame[] = [];
  readonly connections: Connection[] = [];
  readonly rooms = new Map<string, FakeRoom>();
  /** Codes given to the next rooms created, in turn; then random ones. */
  readonly nextCodes: string[] = [];
  /** Drops every new connection at once. */
  refuse = false;
  /** Accepts and never answers. */
  silent = false;
  /** Whether a token may create a room; any non-empty one by default. */
  tokenOk: (token: string) => boolean = (t) => t !== "";
  roomSize = 8;
  private readonly handlers = new Map<string, FrameHandler>();

  private constructor(
    private readonly server: Server,
    private readonly wss: WebSocketServer,
    readonly url: string,
  ) {}

  static start(): Promise<FakeTogether> {
    return new Promise((resolve, reject) => {
      let fake: FakeTogether | null = null;
      const server = createServer((req, res) => {
        const u = new URL(req.url ?? "/", "http://127.0.0.1");
        const answer = u.pathname === "/together/rooms" ? fake!.roomsAnswer(u.searchParams) : { status: 404 };
        res.writeHead(answer.status, { "content-type": "application/json" });
        res.end(answer.body === undefined ? "" : JSON.stringify(answer.body));
      });
      const wss = new WebSocketServer({ server, path: "/together" });
      wss.on("connection", (ws) => fake!.accept(ws));
      server.once("error", reject);
      server.listen(0, "127.0.0.1", () => {
        const { port } = server.address() as AddressInfo;
        fake = new FakeTogether(server, wss, `ws://127.0.0.1:${port}/together`);
        resolve(fake);
      });
    });
  }

  close(): Promise<void> {
    for (const ws of this.wss.clients) ws.terminate();
    return new Promise((resolve) => {
      this.wss.close();
      this.server.closeAllConnections?.();
      this.server.close(() => resolve());
    });
  }

  /** Back to a service with no rooms, no log and the built-in rules (between tests). */
  reset() {
    for (const ws of this.wss.clients) ws.terminate();
    for (const c of this.connections) c.room = null;
    this.log.length = 0;
    this.connections.length = 0;
    this.rooms.clear();
    this.nextCodes.length = 0;
    this.handlers.clear();
    this.refuse = false;
    this.silent = false;
    this.tokenOk = (t) => t !== "";
    this.roomSize = 8;
  }

  /** A room the service holds without anyone connected yet, hosted by `hostName` (for the rooms list). */
  addRoom(code: string, over: Partial<Omit<FakeRoom, "code" | "seats" | "here">> & { hostName?: string } = {}) {
    const { hostName = "Host", ...fields } = over;
    const host: FakeMember = {
      id: "m1",
      key: `seat-${code}`,
      name: hostName,
      avatar: "",
      token: "",
      joinedAt: Date.now(),
    };
    const room: FakeRoom = {
      code,
      owner: "m1",
      host: "m1",
      size: this.roomSize,
      password: "",
      lobby: false,
      isPublic: false,
      chatOn: true,
      drawOn: true,
      series: "",
      label: "",
      startedAt: Date.now(),
      chat: [],
      ...fields,
      seats: new Map([[host.key, host]]),
      here: new Map(),
    };
    this.rooms.set(code, room);
    return room;
  }

  /** The rooms list's address, as the client derives it from `url`. */
  get roomsUrl() {
    return this.url.replace(/^ws/, "http") + "/rooms";
  }

  on(t: string, handler: FrameHandler): this {
    this.handlers.set(t, handler);
    return this;
  }

  /** Frames received, of one type when named. */
  frames(t?: string): Frame[] {
    return this.log.filter((l) => !t || l.frame.t === t).map((l) => l.frame);
  }

  /** The newest connection still open. */
  get current(): Connection | undefined {
    return [...this.connections].reverse().find((c) => c.open);
  }

  closeAll(code = 1000) {
    for (const c of this.connections) if (c.open) c.close(code);
  }

  private accept(ws: WebSocket) {
    const conn = new Connection(this.connections.length + 1, ws);
    this.connections.push(conn);
    ws.on("close", (code) => {
      conn.closedWith = code;
      this.leave(conn);
    });
    ws.on("error", () => {});
    if (this.refuse) {
      ws.terminate();
      return;
    }
    ws.on("message", (data, binary) => {
      if (binary) return;
      const raw = data.toString("utf8");
      let frame: Frame;
      try {
        frame = JSON.parse(raw) as Frame;
      } catch {
        return;
      }
      conn.frames.push(frame);
      this.log.push({ conn: conn.id, frame, raw });
      if (this.silent) return;
      const handler = typeof frame.t === "string" ? this.handlers.get(frame.t) : undefined;
      if (handler?.(conn, frame, this)) return;
      this.rule(conn, frame);
    });
  }

  // --- the built-in rules ---

  private rule(conn: Connection, f: Frame) {
    const room = conn.room;
    const me = conn.member;
    if (f.t === "hello") return this.hello(conn, f);
    if (!room || !me) return;
    const host = room.host === me.id;
    switch (f.t) {
      case "chat": {
        const text = typeof f.text === "string" ? f.text : "";
        const m = { t: "chat", id: `c${room.chat.length + 1}`, from: me.id, name: me.name, text, page: f.page ?? null };
        room.chat.push(m);
        return this.broadcast(room, m);
      }
      case "lobby":
      case "public":
      case "chat_on":
      case "draw_on":
        if (!host) return;
        if (f.t === "lobby") room.lobby = f.on === true;
        if (f.t === "public") room.isPublic = f.on === true;
        if (f.t === "chat_on") room.chatOn = f.on === true;
        if (f.t === "draw_on") room.drawOn = f.on === true;
        return this.broadcast(room, { t: f.t, on: f.on === true });
      case "password":
        if (!host) return;
        room.password = typeof f.password === "string" ? f.password : "";
        return this.broadcast(room, { t: "locked", on: room.password !== "" });
      case "kick": {
        const target = room.here.get(String(f.id));
        if (!host || !target || f.id === room.owner) return;
        target.send({ t: "error", code: "kicked" });
        return target.close();
      }
      case "close":
        if (!host) return;
        this.rooms.delete(room.code);
        for (const c of room.here.values()) {
          c.send({ t: "error", code: "closed" });
          c.close();
        }
        return;
      case "have":
        // Kept on the member and sent round the room, the sender's own included.
        me.have = { state: f.state, progress: f.progress ?? null };
        this.broadcast(room, { t: "have", id: me.id, state: f.state, progress: f.progress ?? null });
        return;
      case "pos":
        if (!host) return;
        this.pageOf(room).pos = { ...f, t: undefined, by: me.id };
        this.broadcast(room, { ...f, by: me.id });
        return;
      default:
        return this.pageRule(conn, room, me, host, f);
    }
  }

  // --- drawings, volume requests and the page stream's signalling ---

  private wants = 0;
  private readonly pages = new WeakMap<
    FakeRoom,
    { pos: Frame | null; stream: boolean; marks: Record<string, Frame[]> }
  >();
  private pageFields(room: FakeRoom) {
    const p = this.pageOf(room);
    return { pos: p.pos, stream: p.stream, marks: p.marks };
  }
  /** What a room keeps of its pages for readers who come later. */
  pageOf(room: FakeRoom) {
    let p = this.pages.get(room);
    if (!p) this.pages.set(room, (p = { pos: null, stream: false, marks: {} }));
    return p;
  }

  private pageRule(conn: Connection, room: FakeRoom, me: FakeMember, host: boolean, f: Frame) {
    const to = (id: unknown) => room.here.get(String(id));
    const page = this.pageOf(room);
    const key = typeof f.key === "string" ? f.key : "";
    switch (f.t) {
      case "mark": {
        const shape: Frame = { ...(f.shape as Frame), by: me.id };
        const list = (page.marks[key] ?? []).filter((x) => x.id !== shape.id);
        page.marks[key] = [...list, shape];
        return this.broadcast(room, { t: "mark", key, shape }, conn);
      }
      case "unmark":
      case "clear": {
        const keep = (x: Frame) =>
          f.t === "unmark" ? !(x.id === f.id && x.by === me.id) : !(f.all === true && host) && x.by !== me.id;
        page.marks[key] = (page.marks[key] ?? []).filter(keep);
        return this.broadcast(room, { t: "marks", key, shapes: page.marks[key] });
      }
      case "ping":
        return this.broadcast(room, f, conn);
      case "stream":
        if (!host) return;
        page.stream = f.on === true;
        this.broadcast(room, { t: "stream", on: page.stream });
        return;
      case "want":
        to(room.host)?.send({
          t: "want",
          from: me.id,
          id: `w${++this.wants}`,
          name: me.name,
          item: f.item,
          device: f.device,
        });
        return;
      case "want_reply":
        if (host) to(f.to)?.send({ t: "want_reply", status: f.status, name: me.name });
        return;
      case "rtc":
        to(f.to)?.send({ t: "rtc", from: me.id, sig: f.sig });
        return;
    }
  }

  private hello(conn: Connection, f: Frame) {
    const key = typeof f.key === "string" ? f.key : "";
    const name = typeof f.name === "string" ? f.name : "Reader";
    const token = typeof f.token === "string" ? f.token : "";
    const code = typeof f.code === "string" ? f.code : "";
    const password = typeof f.password === "string" ? f.password : "";
    const fail = (c: string, message?: string) => {
      conn.send(message ? { t: "error", code: c, message } : { t: "error", code: c });
      conn.close();
    };
    if (!key) return fail("bad");
    let room: FakeRoom | undefined;
    if (!code) {
      if (!this.tokenOk(token)) return fail("auth");
      const newCode = this.nextCodes.shift() ?? randomCode();
      room = {
        code: newCode,
        owner: "",
        host: "",
        size: this.roomSize,
        password,
        lobby: f.lobby === true,
        isPublic: f.public === true,
        chatOn: true,
        drawOn: true,
        series: "",
        label: "",
        startedAt: Date.now(),
        seats: new Map(),
        here: new Map(),
        chat: [],
      };
      this.rooms.set(newCode, room);
    } else {
      room = this.rooms.get(code);
      if (!room) return fail("notfound");
      const seated = room.seats.has(key);
      if (!seated && room.password && !password) return fail("password");
      if (!seated && room.password && password !== room.password) return fail("badpassword");
      if (!seated && room.here.size >= room.size) return fail("full");
    }
    let member = room.seats.get(key);
    if (!member) {
      member = { id: `m${room.seats.size + 1}`, key, name, avatar: "", token, joinedAt: Date.now() };
      room.seats.set(key, member);
    }
    member.name = name;
    if (!room.owner) room.owner = member.id;
    const earlier = room.here.get(member.id);
    room.here.set(member.id, conn);
    if (!room.host || !room.here.has(room.host)) room.host = member.id;
    conn.room = room;
    conn.member = member;
    if (earlier && earlier !== conn) {
      earlier.room = null;
      earlier.close(4000);
    }
    conn.send(this.roomFrame(room, member.id));
    this.broadcastMembers(room, conn);
  }

  private leave(conn: Connection) {
    const room = conn.room;
    const me = conn.member;
    if (!room || !me || room.here.get(me.id) !== conn) return;
    room.here.delete(me.id);
    conn.room = null;
    if (room.host === me.id) room.host = [...room.here.keys()][0] ?? me.id;
    this.broadcastMembers(room);
  }

  membersOf(room: FakeRoom) {
    const now = Date.now();
    return [...room.here.keys()].map((id) => {
      const m = [...room.seats.values()].find((s) => s.id === id)!;
      return { id, name: m.name, avatar: m.avatar, user: "", here: now - m.joinedAt, have: m.have ?? null };
    });
  }

  roomFrame(room: FakeRoom, you: string): Frame {
    return {
      t: "room",
      code: room.code,
      you,
      host: room.host,
      size: room.size,
      members: this.membersOf(room),
      chat: room.chat.slice(-60),
      mode: "free",
      secs: 30,
      layout: "",
      ready: [],
      away: [],
      timer: null,
      queue: [],
      age: Date.now() - room.startedAt,
      owner: room.owner,
      chatOn: room.chatOn,
      drawOn: room.drawOn,
      noChat: [],
      noDraw: [],
      suggestions: [],
      public: room.isPublic,
      lobby: room.lobby,
      next: null,
      ...this.pageFields(room),
      locked: room.password !== "",
    };
  }

  broadcast(room: FakeRoom, frame: Frame, except?: Connection) {
    for (const c of room.here.values()) if (c !== except) c.send(frame);
  }

  private broadcastMembers(room: FakeRoom, except?: Connection) {
    this.broadcast(room, { t: "members", members: this.membersOf(room), host: room.host }, except);
  }

  private listing(room: FakeRoom) {
    const host = [...room.seats.values()].find((m) => m.id === room.host);
    return {
      code: room.code,
      series: room.series,
      label: room.label,
      lobby: room.lobby,
      host: { name: host?.name ?? "", avatar: host?.avatar ?? "" },
      members: room.here.size,
    };
  }

  roomsAnswer(query: URLSearchParams): { status: number; body?: unknown } {
    const code = query.get("code");
    if (code === null)
      return {
        status: 200,
        body: { rooms: [...this.rooms.values()].filter((r) => r.isPublic).map((r) => this.listing(r)) },
      };
    const room = this.rooms.get(code);
    return room ? { status: 200, body: { room: this.listing(room) } } : { status: 404, body: { detail: "Not found" } };
  }

  /** The rooms list on the fake web service too, where the program's site requests go. */
  serveRoomsOn(service: FakeService): this {
    service.route("GET /together/rooms", (req) => this.roomsAnswer(req.query));
    return this;
  }
}

function randomCode(): string {
  const letters = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  let code = "";
  for (let i = 0; i < 6; i++) code += letters[Math.floor(Math.random() * letters.length)];
  return code;
}

// --- A room the fake itself hosts: the host is scripted, the program's readers are guests. ---

export interface HostedRoom {
  code: string;
  hostId: string;
  /** The guests' connections, in the order they came. */
  guests: Connection[];
  /** Sends a frame to every guest, and keeps what it says for guests who come later. */
  send(frame: Frame): void;
}

/** Answers the hello of `code` with a room hosted by `hostName` (id "h"); every other hello is left to the rules. */
export function hostedRoom(fake: FakeTogether, code: string, hostName = "Mika", start: Frame = {}): HostedRoom {
  const kept: Frame = {
    mode: "free",
    secs: 30,
    layout: "",
    lobby: false,
    pos: null,
    next: null,
    ready: [],
    away: [],
    ...start,
  };
  const guests: Connection[] = [];
  const members = () => [
    { id: "h", name: hostName, avatar: "", user: "", here: 60_000, have: { state: "ready", progress: null } },
    ...guests.map((_, i) => ({
      id: `g${i + 1}`,
      name: `Guest ${i + 1}`,
      avatar: "",
      user: "",
      here: 1000,
      have: null,
    })),
  ];
  fake.on("hello", (conn, f) => {
    if (f.code !== code) return false;
    guests.push(conn);
    conn.send({
      t: "room",
      code,
      you: `g${guests.length}`,
      host: "h",
      size: 8,
      members: members(),
      chat: [],
      timer: null,
      marks: {},
      queue: [],
      age: 60_000,
      owner: "h",
      chatOn: true,
      drawOn: true,
      noChat: [],
      noDraw: [],
      suggestions: [],
      public: false,
      stream: false,
      locked: false,
      ...kept,
    });
    return true;
  });
  // Copy states go round the room, the sender's own included.
  fake.on("have", (conn, f) => {
    const i = guests.indexOf(conn);
    if (i < 0) return false;
    for (const c of guests) if (c.open) c.send({ t: "have", id: `g${i + 1}`, state: f.state, progress: f.progress });
    return true;
  });
  return {
    code,
    hostId: "h",
    guests,
    send(frame) {
      if (frame.t === "pos") kept.pos = { ...frame, t: undefined };
      else if (frame.t === "mode" || frame.t === "layout") Object.assign(kept, frame, { t: undefined });
      else if (frame.t === "lobby") kept.lobby = frame.on === true;
      for (const c of guests) if (c.open) c.send(frame);
    },
  };
}
