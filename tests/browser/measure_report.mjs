// How long Chromium takes to show a drift report and a landblock of it:
//   node measure_report.mjs REPORT.html [LB] [RUNS]
// Run from the build tree's copy of tests/browser, where npm installed
// playwright-core (the browser_npm_ci test does). Prints, per run, the time
// from navigation to the page's load event, to the map drawn, and from a
// click on the landblock (by default the first drifted one) to its detail,
// then the median of each.
import { statSync } from "node:fs";
import { resolve } from "node:path";

import { chromium } from "playwright-core";

const [file, wanted, runsText] = process.argv.slice(2);
if (!file) {
  console.error("usage: node measure_report.mjs REPORT.html [LB] [RUNS]");
  process.exit(2);
}
const runs = Number(runsText || 3);
const url = "file://" + resolve(file);
const browser = await chromium.launch({
  executablePath: process.env.QUILLMOOR_CHROMIUM || "/usr/bin/chromium",
  args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage", "--disable-background-networking"],
});
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const load = [], drawn = [], detail = [];
for (let i = 0; i < runs; ++i) {
  const page = await browser.newPage({ viewport: { width: 1400, height: 1000 } });
  const start = Date.now();
  await page.goto(url, { waitUntil: "load", timeout: 600000 });
  load.push(Date.now() - start);
  await page.waitForFunction(() => window.report !== undefined, null, { timeout: 600000 });
  drawn.push(Date.now() - start);
  const id = wanted ? parseInt(wanted, 16)
                    : await page.evaluate(() => parseInt(document.querySelector("#list button").dataset.id, 16));
  const frame = await (await page.$("#map")).boundingBox();
  const border = await page.evaluate(() => document.getElementById("map").clientLeft);
  const cell = await page.evaluate((n) => window.report.cellBox(n), id);
  const clicked = Date.now();
  await page.mouse.click(frame.x + border + cell.x + cell.w / 2, frame.y + border + cell.y + cell.h / 2);
  await page.locator("#detail h3").waitFor();
  detail.push(Date.now() - clicked);
  await page.close();
}
await browser.close();
const mib = (statSync(file).size / 1048576).toFixed(1);
console.log(`${file}: ${mib} MiB`);
console.log(`load event: ${load.join(", ")} ms (median ${median(load)})`);
console.log(`map drawn:  ${drawn.join(", ")} ms (median ${median(drawn)})`);
console.log(`detail:     ${detail.join(", ")} ms (median ${median(detail)})`);
