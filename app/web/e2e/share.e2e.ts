// The Share page against the real back end. Senders are curl, with a client certificate of their own made by
// openssl: trust follows the certificate a sender proved, never the id it claims.
// Share binds every interface, so this runs only where loopback is the one interface (inside `unshare -n` with
// lo up); elsewhere it is skipped rather than opening ports to the network.
import { execFile, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { X509Certificate, createHash, randomBytes } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { networkInterfaces, tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PNG, pages, storedZip } from "./fixtures";
import { shot, startHarness, type Harness } from "./harness";

const run = promisify(execFile);
const onlyLoopback = Object.values(networkInterfaces()).every((list) => (list ?? []).every((a) => a.internal));

interface Sender {
  id: string;
  name: string;
  /** curl's certificate arguments; none for a sender that proves nothing. */
  cert: string[];
  /** How it answers the pair code's exchange: as Pagelin does, not at all (an older build), or with a nonce
   *  that doesn't open its commitment. */
  pairs?: "yes" | "no" | "wrongly";
}

/** A self-signed certificate and its key, as a device's identity. */
async function identity(dir: string, name: string): Promise<string[]> {
  const cert = join(dir, `${name}.crt`);
  const key = join(dir, `${name}.key`);
  await run("openssl", [
    "req",
    "-x509",
    "-newkey",
    "ec",
    "-pkeyopt",
    "ec_paramgen_curve:prime256v1",
    "-nodes",
    "-days",
    "2",
    "-subj",
    `/CN=${name}`,
    "-keyout",
    key,
    "-out",
    cert,
  ]);
  return ["--cert", cert, "--key", key];
}

async function curlJson(args: string[]): Promise<Record<string, unknown>> {
  const { stdout } = await run("curl", ["-sS", "-k", "--max-time", "60", ...args]);
  return JSON.parse(stdout) as Record<string, unknown>;
}

const sha256 = (text: string | Buffer) => createHash("sha256").update(text).digest("hex");

const postJson = (from: Sender, url: string, body: unknown) =>
  curlJson([...from.cert, "-H", "Content-Type: application/json", "--data-binary", JSON.stringify(body), url]);

/** Posts an offer of one volume of "Ghosts", with the pair code's exchange as the sender makes it, and answers
 *  its id and what the exchange's last answer said. */
async function offerPairing(
  base: string,
  from: Sender,
  file: string,
): Promise<{ id: string; revealed?: Record<string, unknown> }> {
  const body: Record<string, unknown> = {
    from: { id: from.id, name: from.name, platform: "linux", version: "1" },
    items: [{ series: "Ghosts", kind: "volume", name: file, size: readFileSync(join(FILES, file)).length }],
  };
  const pairs = from.cert.length > 0 ? (from.pairs ?? "yes") : "no";
  const nonce = randomBytes(32).toString("hex");
  if (pairs !== "no") {
    const fp = sha256(new X509Certificate(readFileSync(from.cert[1])).raw);
    body.commit = sha256(`pagelin share commit ${nonce} ${fp}`);
  }
  const reply = await postJson(from, `${base}/share/offer`, body);
  expect(typeof reply.id).toBe("string");
  const id = reply.id as string;
  if (pairs === "no") return { id };
  expect(typeof reply.commit).toBe("string");
  const revealed = await postJson(from, `${base}/share/offer/${id}/reveal`, {
    nonce: pairs === "wrongly" ? randomBytes(32).toString("hex") : nonce,
  });
  return { id, revealed };
}

const offer = async (base: string, from: Sender, file: string) => (await offerPairing(base, from, file)).id;

const offerStatus = async (base: string, from: Sender, id: string) =>
  (await curlJson([...from.cert, `${base}/share/offer/${id}`])).status;

async function upload(base: string, from: Sender, id: string, file: string): Promise<void> {
  await run("curl", [
    "-sS",
    "-k",
    "-f",
    "--max-time",
    "60",
    ...from.cert,
    "-T",
    join(FILES, file),
    `${base}/share/upload/${id}/0`,
  ]);
}

const hasAvahi = ["dbus-daemon", "avahi-daemon", "unshare", "ip"].every(
  (tool) => spawnSync("sh", ["-c", `command -v ${tool}`]).status === 0,
);

/** A system bus and avahi-daemon of this run's own: avahi keeps its files in /run, so it gets a /run of its
 *  own; the nodes reach it through the bus address. */
async function startAvahi(dir: string): Promise<{ env: Record<string, string>; procs: ChildProcess[] }> {
  await run("ip", ["link", "set", "lo", "multicast", "on"]);
  const bus = join(dir, "system-bus");
  writeFileSync(
    join(dir, "bus.conf"),
    `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>system</type><listen>unix:path=${bus}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow user="*"/><allow own="*"/><allow send_destination="*"/>
<allow receive_sender="*"/></policy></busconfig>`,
  );
  const env = { DBUS_SYSTEM_BUS_ADDRESS: `unix:path=${bus}` };
  const daemon = spawn(
    "dbus-daemon",
    [`--config-file=${join(dir, "bus.conf")}`, "--nofork", "--nopidfile", "--print-address=1"],
    {
      stdio: ["ignore", "pipe", "ignore"],
    },
  );
  await new Promise<void>((resolve, reject) => {
    daemon.stdout!.once("data", () => resolve());
    daemon.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  writeFileSync(
    join(dir, "avahi.conf"),
    "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\nenable-dbus=yes\nratelimit-interval-usec=0\n" +
      "[wide-area]\nenable-wide-area=no\n[publish]\npublish-hinfo=no\npublish-workstation=no\n",
  );
  const avahi = spawn(
    "unshare",
    [
      "-m",
      "sh",
      "-c",
      `mount -t tmpfs tmpfs /run && exec avahi-daemon --no-drop-root --no-chroot --no-rlimits -f ${join(dir, "avahi.conf")}`,
    ],
    { env: { ...process.env, ...env }, stdio: ["ignore", "pipe", "pipe"] },
  );
  let log = "";
  await new Promise<void>((resolve, reject) => {
    const seen = (d: Buffer) => {
      log += String(d);
      if (log.includes("Server startup complete")) resolve();
    };
    avahi.stdout!.on("data", seen);
    avahi.stderr!.on("data", seen);
    avahi.once("exit", () => reject(new Error(`avahi-daemon ended: ${log}`)));
  });
  return { env, procs: [daemon, avahi] };
}

/** A machine id file of its own: each node is another device. */
function machineId(dir: string, digit: string): Record<string, string> {
  const file = join(dir, `machine-id-${digit}`);
  writeFileSync(file, `${digit.repeat(32)}\n`);
  return { PAGELIN_MACHINE_ID_FILE: file };
}

let FILES = "";
let h: Harness;
let services: { env: Record<string, string>; procs: ChildProcess[] } | null = null;
let ids = "";
beforeAll(async () => {
  if (!onlyLoopback) return;
  ids = mkdtempSync(join(tmpdir(), "pagelin-share-e2e-"));
  if (hasAvahi) services = await startAvahi(ids);
  h = await startHarness({ env: { ...services?.env, ...machineId(ids, "a") } });
  FILES = join(h.home, "files");
  mkdirSync(FILES, { recursive: true });
  for (const [name, n] of [
    ["Ghosts v01.cbz", 40_000],
    ["Ghosts v02.cbz", 50_000],
    ["Ghosts v03.cbz", 60_000],
  ] as const)
    writeFileSync(join(FILES, name), Buffer.alloc(n, name));
});
afterAll(async () => {
  await h?.close();
  for (const p of services?.procs ?? []) p.kill("SIGTERM");
  if (ids) rmSync(ids, { recursive: true, force: true });
});

describe.skipIf(!onlyLoopback)("the Share page (needs a network namespace with loopback only: unshare -n)", () => {
  it("receives from a sender it was told to trust by its certificate, and asks again for impostors", async () => {
    const library = join(h.home, "library");
    mkdirSync(library, { recursive: true });
    const { page, context, errors } = await h.newPage();
    await context.addInitScript((lib) => {
      if (localStorage.getItem("pagelin.roots") !== null) return;
      localStorage.setItem("pagelin.roots", JSON.stringify([lib]));
      localStorage.setItem("pagelin.share.name", "Den");
    }, library);
    await page.goto(h.base);
    await page.locator('[data-section="share"]').click();
    await page.getByRole("heading", { name: "Get volumes from your other devices" }).waitFor();
    await shot(page, "share-receive-off");
    await page.getByRole("button", { name: "Turn on Share" }).click();
    await expect.poll(() => page.locator(".pln-share-name").textContent()).toMatch(/^Visible as Den/);

    const status = (await page.evaluate(() => window.__PAGELIN_INTERNALS__!.invoke("share_status"))) as {
      port: number;
      tls_port: number;
    };
    const tls = `https://127.0.0.1:${status.tls_port}`;
    const plain = `http://127.0.0.1:${status.port}`;
    const study: Sender = { id: "5f0d1c2b3a495867", name: "Study PC", cert: await identity(h.home, "study") };

    // A proven sender: a card that offers to trust it.
    const first = await offer(tls, study, "Ghosts v01.cbz");
    const card = page.getByRole("article", { name: "Study PC wants to send you 1 volume" });
    await card.waitFor();
    expect(await card.textContent()).not.toContain("Not verified");
    await expect.poll(() => card.locator(".pln-share-code strong").textContent()).toMatch(/^\d{3} \d{3}$/);
    await shot(page, "share-receive-offer");
    await card.getByLabel("Always accept from Study PC").check();
    await card.getByRole("button", { name: "Accept" }).click();
    await expect.poll(() => offerStatus(tls, study, first)).toBe("accepted");
    await upload(tls, study, first, "Ghosts v01.cbz");
    await page.getByText("Received 1 item from Study PC.").waitFor();
    const landed = join(library, "Ghosts", "volumes cbz", "Ghosts v01.cbz");
    expect(readFileSync(landed)).toEqual(readFileSync(join(FILES, "Ghosts v01.cbz")));
    await page.getByRole("button", { name: "Stop auto-accepting from Study PC" }).waitFor();

    // The same id with the same certificate: taken without a card.
    const second = await offer(tls, study, "Ghosts v02.cbz");
    await expect.poll(() => offerStatus(tls, study, second)).toBe("accepted");
    expect(await page.locator(".pln-share-offer").count()).toBe(0);
    await upload(tls, study, second, "Ghosts v02.cbz");
    await expect.poll(() => existsSync(join(library, "Ghosts", "volumes cbz", "Ghosts v02.cbz"))).toBe(true);

    // A sender that makes no pair code is asked about and can't be trusted; one whose nonce doesn't open its
    // commitment has its offer stopped, and the user is told.
    const older: Sender = { id: "6a1e0d2c3b4f5968", name: "Tab", cert: await identity(h.home, "tab"), pairs: "no" };
    const unpaired = await offer(tls, older, "Ghosts v03.cbz");
    const tab = page.getByRole("article", { name: "Tab wants to send you 1 volume" });
    await tab.waitFor();
    expect(await tab.textContent()).toContain("No pair code to compare");
    expect(await tab.getByRole("checkbox").count()).toBe(0);
    await shot(tab, "share-offer-no-code");
    await tab.getByRole("button", { name: "Decline" }).click();
    await expect.poll(() => offerStatus(tls, older, unpaired)).toBe("declined");
    const between: Sender = { ...older, pairs: "wrongly" };
    const stopped = await offerPairing(tls, between, "Ghosts v03.cbz");
    expect(stopped.revealed).toEqual({ error: "the nonce doesn't open the commitment" });
    await page.getByText("The pair code with Tab didn't check out, so nothing was received").waitFor();
    expect(await offerStatus(tls, between, stopped.id)).toBe("cancelled");
    expect(await page.locator(".pln-share-offer").count()).toBe(0);

    // The same id over plain HTTP, then with another certificate: marked, asked about, nothing taken, and the
    // trusted certificate can't be replaced from either.
    const impostors: [Sender, string][] = [
      [{ ...study, cert: [] }, plain],
      [{ ...study, cert: await identity(h.home, "other") }, tls],
    ];
    for (const [sender, base] of impostors) {
      const id = await offer(base, sender, "Ghosts v03.cbz");
      const asked = page.getByRole("article", { name: "Study PC wants to send you 1 volume" });
      await asked.waitFor();
      expect(await asked.textContent()).toContain("Identity changed");
      expect(await asked.getByRole("checkbox").count()).toBe(0);
      if (base === tls) await shot(asked, "share-impostor");
      expect(await offerStatus(base, sender, id)).toBe("pending");
      await asked.getByRole("button", { name: "Decline" }).click();
      await expect.poll(() => offerStatus(base, sender, id)).toBe("declined");
    }
    expect(existsSync(join(library, "Ghosts", "volumes cbz", "Ghosts v03.cbz"))).toBe(false);

    await page.getByRole("button", { name: /^History/ }).click();
    await page.getByRole("heading", { name: "History" }).waitFor();
    await expect.poll(() => page.locator(".pln-share-entry").count()).toBe(6);
    const entries = await page.locator(".pln-share-entry").allTextContents();
    expect(entries.filter((e) => e.includes("Study PC")).length).toBe(4);
    expect(entries.filter((e) => e.includes("Tab")).length).toBe(2);
    await shot(page, "share-history");
    expect(errors).toEqual([]);
    await context.close();
  });

  it.skipIf(!hasAvahi)("sends a picked series to a device it found on the network", async () => {
    const lap = await startHarness({ env: { ...services!.env, ...machineId(ids, "b") } });
    try {
      const source = join(h.home, "send-library");
      mkdirSync(join(source, "Lanterns"), { recursive: true });
      const volume = storedZip(pages(2).map((p) => [p, PNG]));
      writeFileSync(join(source, "Lanterns", "Lanterns v01.cbz"), volume);
      const received = join(lap.home, "library");
      mkdirSync(received, { recursive: true });

      const b = await lap.newPage();
      await b.context.addInitScript((lib) => {
        if (localStorage.getItem("pagelin.roots") !== null) return;
        localStorage.setItem("pagelin.roots", JSON.stringify([lib]));
        localStorage.setItem("pagelin.share.name", "Lap");
      }, received);
      await b.page.goto(lap.base);
      await b.page.locator('[data-section="share"]').click();
      await b.page.getByRole("button", { name: "Turn on Share" }).click();
      await expect.poll(() => b.page.locator(".pln-share-name").textContent()).toMatch(/^Visible as Lap/);

      const a = await h.newPage();
      await a.context.addInitScript((lib) => {
        if (localStorage.getItem("pagelin.roots") !== null) return;
        localStorage.setItem("pagelin.roots", JSON.stringify([lib]));
        localStorage.setItem("pagelin.share.name", "Den");
        localStorage.setItem("pagelin.share.enabled", "1");
        localStorage.setItem("pagelin.share.tab", "send");
      }, source);
      await a.page.goto(h.base);
      await a.page.locator('[data-section="share"]').click();
      // The tick shows once the series' volumes are read from disk, so the click is waited on, not check()'s
      // instant look (which fails when the read is slow).
      const tick = a.page.getByRole("checkbox", { name: "Send Lanterns" });
      await tick.click();
      await expect.poll(() => tick.isChecked(), { timeout: 30_000 }).toBe(true);
      const device = a.page.getByRole("button", { name: "Send to Lap" });
      await device.click();
      await a.page.getByText("Asked Lap to accept 1 volume.").waitFor();
      await a.page.locator(".pln-share-progress").first().waitFor();
      const off = a.page.getByRole("button", { name: "Turn off Share" });
      expect(await off.isDisabled()).toBe(true);
      await shot(a.page, "share-send-waiting");

      const card = b.page.getByRole("article", { name: "Den wants to send you 1 volume" });
      // Both devices show one code for the pair, from the certificates each really holds.
      const codeOf = (where: typeof card) => where.locator(".pln-share-code strong").first().textContent();
      const waiting = a.page.locator(".pln-share-progress").first();
      await expect.poll(() => codeOf(waiting)).toMatch(/^\d{3} \d{3}$/);
      await expect.poll(() => codeOf(card)).toBe(await codeOf(waiting));
      await shot(b.page, "share-offer-code");
      await shot(a.page, "share-send-code");
      await card.getByRole("button", { name: "Accept" }).click();
      // Kept at the series root as the sender keeps it, not moved into a volumes folder.
      const landed = join(received, "Lanterns", "Lanterns v01.cbz");
      await expect.poll(() => existsSync(landed) && readFileSync(landed).equals(volume)).toBe(true);
      await expect.poll(() => off.isDisabled()).toBe(false);
      // The ends stay on both pages until dismissed.
      await a.page.locator(".pln-share-status", { hasText: "Sent" }).waitFor();
      await b.page.locator(".pln-share-status", { hasText: "Received" }).waitFor();
      await b.page.locator(".pln-share-progress").getByRole("button", { name: "Open" }).waitFor();
      await shot(b.page, "share-received");
      await shot(a.page, "share-send-done");
      await a.page.getByRole("button", { name: /^History/ }).click();
      const sent = a.page.locator(".pln-share-entry", { hasText: "Lap" });
      await expect.poll(() => sent.first().textContent()).toContain("Sent");
      expect([...a.errors, ...b.errors]).toEqual([]);
    } finally {
      await lap.close();
    }
  });

  it.skipIf(!hasAvahi)("lists each other on two devices cloned from one machine id", async () => {
    // A cloned image: one machine id file, so one device id, and the one host name as the device name; each
    // has a certificate of its own.
    const file = join(ids, "machine-id-cloned");
    writeFileSync(file, `${"d".repeat(32)}\n`);
    const env = { ...services!.env, PAGELIN_MACHINE_ID_FILE: file };
    const first = await startHarness({ env });
    const second = await startHarness({ env });
    try {
      const open = async (harness: Harness) => {
        const view = await harness.newPage();
        await view.context.addInitScript(() => {
          if (localStorage.getItem("pagelin.share.name") !== null) return;
          localStorage.setItem("pagelin.share.name", "clone");
          localStorage.setItem("pagelin.share.enabled", "1");
        });
        await view.page.goto(harness.base);
        await view.page.locator('[data-section="share"]').click();
        return view;
      };
      const a = await open(first);
      const b = await open(second);
      const clones = async (view: typeof a) =>
        (await view.page.locator(".pln-share-peer .pln-share-peer-name").allTextContents()).filter((n) =>
          /^clone( · \d{3})?$/.test(n),
        );
      await expect.poll(() => clones(a), { timeout: 30_000 }).toHaveLength(1);
      await expect.poll(() => clones(b), { timeout: 30_000 }).toHaveLength(1);
      await shot(a.page, "share-cloned-machine-id");
      expect([...a.errors, ...b.errors]).toEqual([]);
    } finally {
      await first.close();
      await second.close();
    }
  });

  it.skipIf(!hasAvahi)("names two devices called alike by their device tag, the same on both", async () => {
    const other = await startHarness({ env: { ...services!.env, ...machineId(ids, "c") } });
    try {
      const open = async (harness: Harness) => {
        const view = await harness.newPage();
        await view.context.addInitScript(() => {
          if (localStorage.getItem("pagelin.share.name") !== null) return;
          localStorage.setItem("pagelin.share.name", "vm");
          localStorage.setItem("pagelin.share.enabled", "1");
        });
        await view.page.goto(harness.base);
        await view.page.locator('[data-section="share"]').click();
        return view;
      };
      const a = await open(h);
      const b = await open(other);
      // Each device lists the other as "vm · 123", with their one device tag. The device of the test before may
      // still be listed while its goodbye travels: the one named alike is looked for.
      const coded = async (view: typeof a) =>
        (await view.page.locator(".pln-share-peer .pln-share-peer-name").allTextContents()).find((n) =>
          /^vm · \d{3}$/.test(n),
        ) ?? "";
      await expect.poll(() => coded(a), { timeout: 30_000 }).not.toBe("");
      await expect.poll(() => coded(b), { timeout: 30_000 }).not.toBe("");
      const name = await coded(a);
      expect(await coded(b)).toBe(name);
      // This device's own name is on the page, the one the other shows.
      await expect.poll(() => a.page.locator(".pln-share-name strong").textContent()).toBe("vm");
      await shot(a.page, "share-same-names");
      expect([...a.errors, ...b.errors]).toEqual([]);
    } finally {
      await other.close();
    }
  });
});
