// The library view on a generated 5,000-series library with a warm cover cache: time to the first card
// after navigation (median of 3 loads), and 300 frames of scrolling at 120 px per frame against a floor run
// side by side in the same browser (a plain keyed virtual grid of the same cards and covers). Prints the
// figures; the limits are checked here so that `make bench` fails loudly when one is missed.
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { deflateSync } from "node:zlib";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, it } from "vitest";
import { startHarness, type Harness } from "../e2e/harness";

const SERIES = Number(process.env.PAGELIN_BENCH_SERIES ?? 5000);
const FRAMES = 300;
const STEP = 120;

function crcTable() {
  return Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
  });
}
const TABLE = crcTable();
const crc32 = (b: Buffer) => {
  let c = 0xffffffff;
  for (const x of b) c = TABLE[(c ^ x) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
};
function chunk(kind: string, data: Buffer) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(kind), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}
function png(w: number, h: number, rgb: number[]) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(w, 0);
  ihdr.writeUInt32BE(h, 4);
  ihdr.set([8, 2, 0, 0, 0], 8);
  const row = [0, ...Array.from({ length: w }, () => rgb).flat()];
  const raw = Buffer.from(Array.from({ length: h }, () => row).flat());
  return Buffer.concat([
    Buffer.from([137, 80, 78, 71, 13, 10, 26, 10]),
    chunk("IHDR", ihdr),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

let h: Harness;
let lib: string;
beforeAll(async () => {
  h = await startHarness();
  lib = join(h.home, "library");
  for (let i = 0; i < SERIES; i++) {
    const dir = join(lib, `Series ${String(i).padStart(5, "0")}`, "Chapter 1");
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, "001.png"), png(60, 90, [(i * 37) % 255, (i * 91) % 255, (i * 53) % 255]));
  }
});
afterAll(async () => {
  await h?.close();
});

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;

/** Scrolls the page's scroller frame by frame; answers the mean frame interval and the most items drawn. */
const scrollRun = (page: Page, scroller: string) =>
  page.evaluate(
    ({ scroller, frames, step }) =>
      new Promise<{ mean: number; most: number }>((done) => {
        const el = document.querySelector<HTMLElement>(scroller)!;
        el.scrollTop = 0;
        const stamps: number[] = [];
        let most = 0;
        const tick = (t: number) => {
          stamps.push(t);
          most = Math.max(most, document.querySelectorAll("[data-vg-item]").length);
          if (stamps.length > frames) {
            const gaps = stamps.slice(1).map((s, i) => s - stamps[i]!);
            done({ mean: gaps.reduce((a, b) => a + b, 0) / gaps.length, most });
            return;
          }
          el.scrollTop += step;
          requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      }),
    { scroller, frames: FRAMES, step: STEP },
  );

/** The floor: the same covers in a plain keyed virtual grid with fixed rows, no framework. */
const FLOOR = (urls: string[]) => `<!doctype html><style>
body{margin:0;font:14px sans-serif}#s{height:100vh;overflow:auto}#g{position:relative}
.c{position:absolute;aspect-ratio:2/3;border-radius:12px;overflow:hidden;background:#333}
.c img{width:100%;height:100%;object-fit:cover}.c b{position:absolute;left:10px;bottom:10px;color:#fff}
</style><div id="s"><div id="g"></div></div><script>
const urls=${JSON.stringify(urls)};const s=document.getElementById("s"),g=document.getElementById("g");
const W=s.clientWidth-48,gap=24,cols=Math.max(1,Math.floor((W+gap)/(178+gap))),cw=(W-gap*(cols-1))/cols,rh=cw*1.5,st=rh+gap;
const rows=Math.ceil(urls.length/cols);g.style.height=rows*st+"px";g.style.margin="0 24px";const live=new Map();
function draw(){const f=Math.max(0,Math.floor(s.scrollTop/st)-3),l=Math.min(rows-1,Math.ceil((s.scrollTop+s.clientHeight)/st)+3);
const want=new Set();for(let i=f*cols;i<Math.min(urls.length,(l+1)*cols);i++){want.add(i);if(!live.has(i)){const d=document.createElement("div");
d.className="c";d.dataset.vgItem="";d.style.width=cw+"px";d.style.left=(i%cols)*(cw+gap)+"px";d.style.top=Math.floor(i/cols)*st+"px";
d.innerHTML='<img loading="lazy" src="'+urls[i]+'"><b>Series '+i+'</b>';g.appendChild(d);live.set(i,d);}}
for(const [i,d] of live)if(!want.has(i)){d.remove();live.delete(i);}}
s.addEventListener("scroll",draw,{passive:true});draw();
</script>`;

it("draws the first card fast and scrolls near the floor", async () => {
  const { page, context } = await h.newPage();
  await page.goto(h.base);
  await page.evaluate((root) => localStorage.setItem("pagelin.roots", JSON.stringify([root])), lib);
  await page.reload();
  await expect
    .poll(() => page.locator(".pln-library-count").textContent(), { timeout: 600_000, interval: 1000 })
    .toBe(`${SERIES} series`);
  // Warm the thumbnail cache for every series the scroll will pass.
  const urls = await page.evaluate(
    (paths) => window.__PAGELIN_INTERNALS__!.invoke("series_thumb_urls", { paths }) as Promise<string[]>,
    Array.from({ length: SERIES }, (_, i) => join(lib, `Series ${String(i).padStart(5, "0")}`)),
  );
  const converted = await page.evaluate((u) => u.map((x) => window.__PAGELIN_INTERNALS__!.convertSchemeUrl!(x)), urls);
  await page.evaluate(
    async (u) => {
      for (let i = 0; i < u.length; i += 50)
        await Promise.all(u.slice(i, i + 50).map((x) => fetch(x).then((r) => r.arrayBuffer())));
    },
    converted.slice(0, 2000),
  );

  const firsts: number[] = [];
  for (let run = 0; run < 3; run++) {
    await page.reload({ waitUntil: "commit" });
    await page.waitForSelector("[data-vg-item] .pln-card", { timeout: 60_000 });
    firsts.push(await page.evaluate(() => performance.now()));
  }
  const app = await scrollRun(page, ".pln-main");
  const floorPage = await context.newPage();
  await floorPage.setContent(FLOOR(converted));
  const floor = await scrollRun(floorPage, "#s");

  const first = median(firsts) / 1000;
  console.log(`first card after navigation (median of 3): ${first.toFixed(3)} s (limit 1.0 s)`);
  console.log(
    `scroll: ${app.mean.toFixed(2)} ms per frame against a floor of ${floor.mean.toFixed(2)} ms (ratio ${(app.mean / floor.mean).toFixed(2)}, limit 1.25)`,
  );
  console.log(`most items drawn: ${app.most} (limit 150)`);
  expect(first).toBeLessThanOrEqual(1.0);
  expect(app.mean / floor.mean).toBeLessThanOrEqual(1.25);
  expect(app.most).toBeLessThanOrEqual(150);
  await context.close();
});
