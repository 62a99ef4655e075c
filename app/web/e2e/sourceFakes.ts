// The online sources' stand-ins from app/sources/testing: Suwayomi (steered through its control paths) and
// MangaDex, each on a port of its own on 127.0.0.1.
import { spawn, type ChildProcess } from "node:child_process";
import { join, resolve } from "node:path";

export const SOURCE_FAKES = resolve(__dirname, "../../sources/testing");

export interface Fake {
  proc: ChildProcess;
  url: string;
  port: number;
  stop: () => void;
}

/** Resolves once the stand-in printed its port. */
export function startSourceFake(script: string, args: string[] = []): Promise<Fake> {
  return new Promise((resolveFake, reject) => {
    const proc = spawn("python3", [join(SOURCE_FAKES, script), ...args], { stdio: ["ignore", "pipe", "inherit"] });
    let out = "";
    proc.stdout!.on("data", (d) => {
      out += String(d);
      const m = /^(\d+)\n/.exec(out);
      if (m) {
        const port = Number(m[1]);
        resolveFake({ proc, port, url: `http://127.0.0.1:${port}`, stop: () => void proc.kill() });
      }
    });
    proc.on("exit", (code) => reject(new Error(`${script} ended with ${code}`)));
  });
}

/** Sets knobs of the fake Suwayomi. */
export async function steer(fake: Fake, knobs: Record<string, unknown>): Promise<void> {
  await fetch(`${fake.url}/_control`, { method: "POST", body: JSON.stringify(knobs) });
}

export async function fakeLog(
  fake: Fake,
): Promise<{ method: string; path: string; query: string; auth: string | null }[]> {
  return (await fetch(`${fake.url}/_log`)).json();
}
