// The few members of the `ws` package the fakes use (it ships no types of its own).
declare module "ws" {
  import type { EventEmitter } from "node:events";
  import type { IncomingMessage, Server } from "node:http";

  export class WebSocket extends EventEmitter {
    static readonly OPEN: number;
    readonly readyState: number;
    send(data: string | Buffer): void;
    close(code?: number, reason?: string): void;
    terminate(): void;
    on(event: "message", listener: (data: Buffer, isBinary: boolean) => void): this;
    on(event: "close", listener: (code: number) => void): this;
    on(event: "error", listener: (err: Error) => void): this;
  }

  export class WebSocketServer extends EventEmitter {
    constructor(options: { server?: Server; path?: string; noServer?: boolean });
    readonly clients: Set<WebSocket>;
    close(cb?: () => void): void;
    on(event: "connection", listener: (ws: WebSocket, req: IncomingMessage) => void): this;
  }
}
