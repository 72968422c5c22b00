// The drift report in a real browser. Two bakes of the sample world drift
// on purpose (the second with a math library one ulp off, loaded ahead of
// the system's), the report of their lines and digests opens in Chromium, a
// click on a drifted landblock of the map shows its field, its ulps and its
// first differing stage. Provenance, file names and lines that hold markup
// show as text and run nothing, and the page asks for nothing over the
// network.
//
// Run by ctest (the browser_report test), which sets QUILLMOOR_BAKE_EXE,
// QUILLMOOR_DRIFT_EXE, QUILLMOOR_LIBM_SHIM, QUILLMOOR_SAMPLE_WORLD,
// QUILLMOOR_CHROMIUM and QUILLMOOR_TEST_OUT (where the pages and their
// screenshots stay for a look).
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { chromium } from "playwright-core";

const env = process.env;
const out = env.QUILLMOOR_TEST_OUT;
const world = env.QUILLMOOR_SAMPLE_WORLD;
for (const name of ["QUILLMOOR_BAKE_EXE", "QUILLMOOR_DRIFT_EXE", "QUILLMOOR_LIBM_SHIM", "QUILLMOOR_SAMPLE_WORLD",
                    "QUILLMOOR_TEST_OUT"]) {
  assert.ok(env[name], name + " is not set: run this test through ctest");
}
mkdirSync(out, { recursive: true });

// Markup that would run if the report put it into the page as HTML.
const payloads = {
  script: "</script><script>window.pwned = 'script'</script>",
  image: "<img src=x onerror=\"window.pwned = 'image'\">",
  file: "<img src=y onerror=window.pwned=1>",  // a file name: no '/'
};

function run(exe, args, extraEnv = {}) {
  const r = spawnSync(exe, args, { env: { ...env, ...extraEnv }, encoding: "utf8", maxBuffer: 1 << 28 });
  assert.equal(r.error, undefined, String(r.error));
  return r;
}
function bake(args, shim) {
  const r = run(env.QUILLMOOR_BAKE_EXE,
                ["--no-progress", "--portal", join(world, "client_portal.dat"), "--cell",
                 join(world, "client_cell_1.dat"), ...args],
                shim ? { LD_PRELOAD: env.QUILLMOOR_LIBM_SHIM } : {});
  assert.equal(r.status, 0, r.stderr);
}
function drift(args) {
  const r = run(env.QUILLMOOR_DRIFT_EXE, args);
  assert.equal(r.status, 1, "drift should find drift: " + r.stderr);
  return r;
}

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: env.QUILLMOOR_CHROMIUM || "/usr/bin/chromium",
    // Root in a container has no sandbox to give; nothing here may reach
    // the network.
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-background-networking",
           "--disable-component-update", "--disable-domain-reliability", "--no-pings", "--no-first-run"],
  });
});
after(async () => { await browser?.close(); });

// Opens a report as a user does, from its file, and watches what it does:
// requests other than the file itself, dialogs, errors.
async function open(file) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const seen = { requests: [], dialogs: [], errors: [] };
  const url = "file://" + file;
  await page.route("**/*", (route) => {
    if (route.request().url() === url) return route.continue();
    seen.requests.push(route.request().url());
    return route.abort();
  });
  page.on("dialog", (d) => { seen.dialogs.push(d.message()); d.dismiss(); });
  page.on("pageerror", (e) => seen.errors.push(String(e)));
  page.on("console", (m) => { if (m.type() === "error") seen.errors.push(m.text()); });
  await page.goto(url);
  return { page, seen };
}

// Clicks landblock `id` on the map, where the page draws it.
async function clickLandblock(page, id) {
  const canvas = await page.$("#map");
  const frame = await canvas.boundingBox();
  const border = await page.evaluate(() => document.getElementById("map").clientLeft);
  const cell = await page.evaluate((n) => window.report.cellBox(n), id);
  await page.mouse.click(frame.x + border + cell.x + cell.w / 2, frame.y + border + cell.y + cell.h / 2);
}

async function nothingRan(page, seen) {
  assert.equal(await page.evaluate(() => window.pwned), undefined, "a payload ran");
  assert.deepEqual(seen.dialogs, []);
  assert.deepEqual(seen.requests, [], "the page asked the network");
  assert.deepEqual(seen.errors, []);
  // No element came from the inputs: the page's two scripts, no image.
  assert.equal(await page.locator("script").count(), 2);
  assert.equal(await page.locator("img").count(), 0);
}

test("a math library one ulp off: the click shows the field, its ulps and the stage", async () => {
  const a = join(out, "a.jsonl"), b = join(out, payloads.file + ".jsonl");
  bake(["--all", "--exact", "--stream", a, "--digest", join(out, "a.digest")], false);
  bake(["--all", "--exact", "--stream", b, "--digest", join(out, "b.digest")], true);
  // Provenance from another machine: markup in a value and in a name.
  const lines = readFileSync(join(out, "b.digest"), "utf8").trimEnd().split("\n");
  const totals = JSON.parse(lines.pop());
  totals.compiler = payloads.script;
  totals[payloads.image] = "a name that is markup";
  writeFileSync(join(out, "b.digest"), lines.concat(JSON.stringify(totals)).join("\n") + "\n");

  const html = join(out, "libm.html");
  const text = drift(["--html", html, "--stages", join(out, "a.digest"), join(out, "b.digest"), a, b]).stdout;
  const first = /^LB 0x([0-9A-F]{4}): /m.exec(text);
  assert.ok(first, text);
  const id = parseInt(first[1], 16);

  const { page, seen } = await open(html);
  await clickLandblock(page, id);
  const detail = page.locator("#detail");
  await detail.locator("h3", { hasText: "LB 0x" + first[1] }).waitFor();
  assert.match(await detail.locator(".stage").innerText(), /^first differing stage: libm$/);
  const field = detail.locator("table.fields tr", { hasText: /^q[wz]/ }).first();
  assert.match(await field.innerText(), /^q[wz]\t\S+\t\S+\t1 ulp$/);
  // The provenance shows the markup as text, marked where the sides differ.
  const compiler = page.locator("#provenance tr", { has: page.locator("th", { hasText: /^compiler$/ }) });
  assert.equal(await compiler.locator("td").nth(1).innerText(), payloads.script);
  assert.equal(await compiler.getAttribute("class"), "differs");
  await page.locator("#provenance th", { hasText: payloads.image }).waitFor();
  await page.locator("#provenance td", { hasText: payloads.file }).waitFor();
  assert.match(await page.title(), /<img src=y onerror=window\.pwned=1>\.jsonl$/);
  await nothingRan(page, seen);
  await page.screenshot({ path: join(out, "libm.png"), fullPage: true });
  await page.close();
});

test("lines that hold markup show as text", async () => {
  // A few lines of one landblock, and the same with two lines of markup.
  const lines = readFileSync(join(out, "a.jsonl"), "utf8").split("\n").slice(0, 3);
  const id = JSON.parse(lines[0]).landblock;
  const marked = [lines[0], lines[1], JSON.stringify({ landblock: id, obj_id: payloads.script, x: 1 }),
                  JSON.stringify({ landblock: id, obj_id: payloads.image, x: 2 })];
  writeFileSync(join(out, "few.jsonl"), lines.join("\n") + "\n");
  writeFileSync(join(out, "marked.jsonl"), marked.join("\n") + "\n");
  const html = join(out, "lines.html");
  drift(["--html", html, join(out, "few.jsonl"), join(out, "marked.jsonl")]);

  const { page, seen } = await open(html);
  await page.locator("#list button", { hasText: id }).click();
  const detail = page.locator("#detail");
  await detail.locator("td.value", { hasText: payloads.script }).waitFor();
  await detail.locator("p.line", { hasText: "only in B: " + JSON.stringify({ obj_id: payloads.image, x: 2 }) })
      .waitFor();
  await nothingRan(page, seen);
  await page.screenshot({ path: join(out, "lines.png"), fullPage: true });
  await page.close();
});
