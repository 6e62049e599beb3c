// The web page in headless Chromium: the page is served from DIST_DIR by a small static server on
// 127.0.0.1, maps are chosen in its file input, "Shrink" is pressed and the new map is downloaded
// through the page's link and compared with the native program's output. A file that is not a map
// gets a message and no download; the page's two questions (files nothing names; no rebuild for
// the choice) stop when answered "Stop" and go on as the native program does otherwise; the page
// must show no error of its own.
//
//   node page_test.js DIST_DIR NATIVE_SHRINKO2 SCREENSHOT.png [MAPS_DIR]
//
// The sample map is made by the native program; a few shared maps are added when MAPS_DIR (default
// ../shared/maps beside the checkout) exists, and skipped, saying so, when it does not.
"use strict";
const fs = require("fs");
const http = require("http");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");
const puppeteer = require("puppeteer-core");

const [distDir, native, screenshot, mapsArg] = process.argv.slice(2);
if (!distDir || !native || !screenshot) {
  console.error("usage: page_test.js DIST_DIR NATIVE_SHRINKO2 SCREENSHOT.png [MAPS_DIR]");
  process.exit(2);
}
const mapsDir = mapsArg || path.resolve(__dirname, "../../../shared/maps");
const chromium = process.env.CHROMIUM || "/usr/bin/chromium";
const kSharedMaps = 3;  // plain shared maps shrunk through the page (the node test covers all of them)

const types = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".wasm": "application/wasm" };

function serve(root) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, "http://localhost").pathname);
    const file = path.join(root, name === "/" ? "index.html" : name);
    if (!file.startsWith(path.resolve(root)) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": types[path.extname(file)] || "application/octet-stream" });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function nativeShrink(map, out, settings) {
  const run = spawnSync(native, ["shrink", map, out, "--settings", settings, "--force"], { encoding: "utf8" });
  if (run.status !== 0) return null;
  return fs.readFileSync(out);
}

// Shared maps for the page, smallest first (quick to shrink): three the native program saves as
// they are, the smallest it refuses for files nothing names (the page asks; expected: the native
// output with --drop-unknown), and the smallest whose scenario has no rebuild for the detected
// choices (the page asks; the native program keeps the scenario by itself).
function sharedMaps(work, settings) {
  if (!fs.existsSync(mapsDir)) {
    console.log("SKIPPED (shared maps): no shared maps at " + mapsDir);
    return [];
  }
  const all = [];
  const walk = (dir) => {
    for (const e of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, e.name);
      if (e.isDirectory()) walk(full);
      else if (/\.(scm|scx)$/i.test(e.name)) all.push(full);
    }
  };
  walk(mapsDir);
  all.sort((a, b) => fs.statSync(a).size - fs.statSync(b).size || (a < b ? -1 : 1));
  const plain = [];
  let unknown = null;
  let noBuild = null;
  for (const map of all) {
    if (plain.length === kSharedMaps && unknown && noBuild) break;
    const out = path.join(work, "native" + path.extname(map));
    const run = spawnSync(native, ["shrink", map, out, "--settings", settings, "--force", "--json"], { encoding: "utf8" });
    if (run.status === 3 && !unknown) {
      const dropped = spawnSync(native, ["shrink", map, out, "--settings", settings, "--force", "--drop-unknown"]);
      if (dropped.status === 0) unknown = { map, flow: "unknown", expected: fs.readFileSync(out) };
    } else if (run.status === 0) {
      const result = JSON.parse(run.stdout);
      if (/no rebuild/.test(result.scenarioKept || "")) {
        if (!noBuild) noBuild = { map, flow: "noBuild", expected: fs.readFileSync(out) };
      } else if (plain.length < kSharedMaps) {
        plain.push({ map, flow: "plain", expected: fs.readFileSync(out) });
      }
    }
  }
  return plain.concat(unknown ? [unknown] : [], noBuild ? [noBuild] : []);
}

async function waitForDownload(dir, name, timeoutMs) {
  const file = path.join(dir, name);
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    if (fs.existsSync(file) && !fs.existsSync(file + ".crdownload")) return fs.readFileSync(file);
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("no download of " + name + " arrived");
}

async function main() {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), "shrinko2-page-test-"));
  const settings = path.join(work, "defaults.ini");
  fs.writeFileSync(settings, "");
  const sample = path.join(work, "sample.scx");
  if (spawnSync(native, ["sample", sample]).status !== 0) throw new Error("the native program made no sample map");
  // The sample map last: the screenshot shows it (a scenario and a sound in the file manager).
  const cases = sharedMaps(work, settings);
  cases.push({ map: sample, flow: "plain", expected: nativeShrink(sample, path.join(work, "native-sample.scx"), settings) });

  const server = await serve(path.resolve(distDir));
  const url = "http://127.0.0.1:" + server.address().port + "/";
  const browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"],
  });
  const failures = [];
  const pageErrors = [];
  try {
    const page = await browser.newPage();
    await page.setViewport({ width: 900, height: 1000 });
    page.on("pageerror", (error) => pageErrors.push("page error: " + error.message));
    page.on("console", (message) => {
      if (message.type() === "error") pageErrors.push("console error: " + message.text());
    });
    page.on("requestfailed", (request) => pageErrors.push("request failed: " + request.url()));
    const downloads = path.join(work, "downloads");
    fs.mkdirSync(downloads);
    const cdp = await page.createCDPSession();
    await cdp.send("Browser.setDownloadBehavior", { behavior: "allow", downloadPath: downloads });

    await page.goto(url);
    await page.waitForFunction(() => document.getElementById("status").textContent.startsWith("Ready"), { timeout: 60000 });
    const input = await page.$("#file");

    const state = () => page.evaluate(() => ({
      status: document.getElementById("status").textContent,
      error: document.getElementById("status").classList.contains("error"),
      question: document.getElementById("question").hidden ? "" : document.getElementById("question-text").textContent,
      choices: !document.getElementById("choices").hidden,
      result: !document.getElementById("result").hidden,
      link: document.getElementById("download").hasAttribute("href"),
    }));
    const choose = async (file) => {
      await page.evaluate(() => { document.getElementById("file").value = ""; });
      await input.uploadFile(file);
    };
    const until = (test, timeout) => page.waitForFunction(test, { timeout: timeout || 60000 });
    const questionShown = () => until(() => !document.getElementById("question").hidden);
    const openedOrFailed = () =>
      until(() => !document.getElementById("choices").hidden || document.getElementById("status").classList.contains("error"));
    const shrunkOrFailed = () =>
      until(() => !document.getElementById("result").hidden || document.getElementById("status").classList.contains("error"), 120000);

    // A file that is not a map, and one that only looks like one: a message, no download.
    const notes = path.join(work, "notes.txt");
    fs.writeFileSync(notes, "not a map");
    const fake = path.join(work, "broken.scx");
    fs.writeFileSync(fake, Buffer.alloc(2000, 7));
    for (const [file, expected] of [[notes, "is not a map"], [fake, "cannot read broken.scx: not an MPQ archive"]]) {
      await choose(file);
      await until(() => document.getElementById("status").classList.contains("error"));
      const refused = await state();
      if (!refused.status.includes(expected)) failures.push(path.basename(file) + ": the message is \"" + refused.status + "\"");
      if (refused.result || refused.link || refused.choices) failures.push(path.basename(file) + ": the page offers a result");
    }

    for (const c of cases) {
      const name = path.basename(c.map);
      await choose(c.map);
      if (c.flow === "unknown") {
        // Asked first; "Stop" leaves the map unshrunk, "Leave them out" goes on without the files.
        await questionShown();
        if (!(await state()).question.includes("nothing in the map can play")) failures.push(name + ": no question about unnamed files");
        await page.click("#question-no");
        await until(() => document.getElementById("status").classList.contains("error"));
        const stopped = await state();
        if (!stopped.status.includes("was not shrunk") || stopped.choices || stopped.link) failures.push(name + ": \"Stop\" did not stop: " + stopped.status);
        await choose(c.map);
        await questionShown();
        await page.click("#question-yes");
      }
      await openedOrFailed();
      const opened = await state();
      if (!opened.status.includes(" is open")) {
        failures.push(name + ": not opened: " + opened.status);
        continue;
      }
      await page.click("#shrink");
      if (c.flow === "noBuild") {
        // No rebuild for the detected choices: asked whether to keep the scenario; "Stop" shrinks nothing.
        await questionShown();
        if (!(await state()).question.includes("no rebuild")) failures.push(name + ": no question about keeping the scenario");
        await page.screenshot({ path: screenshot.replace(/\.png$/, "-question.png") });
        await page.click("#question-no");
        await until(() => document.getElementById("status").classList.contains("error"));
        const stopped = await state();
        if (!stopped.status.startsWith("Not shrunk") || stopped.result || stopped.link) failures.push(name + ": \"Stop\" did not stop: " + stopped.status);
        await page.click("#shrink");
        await questionShown();
        await page.click("#question-yes");
      }
      await shrunkOrFailed();
      const done = await page.evaluate(() => ({
        status: document.getElementById("status").textContent,
        download: document.getElementById("download").getAttribute("download"),
        report: document.getElementById("report").textContent,
      }));
      if (done.download !== name) {
        failures.push(name + ": no download named like the map (" + done.status + ")");
        continue;
      }
      if (!/^Map: +\S/.test(done.report) || !done.report.includes("Mapfile")) failures.push(name + ": no statistics report");
      await page.click("#download");
      const bytes = await waitForDownload(downloads, name, 30000);
      fs.unlinkSync(path.join(downloads, name));
      if (Buffer.compare(bytes, c.expected) !== 0)
        failures.push(name + ": the download (" + bytes.length + " bytes) differs from the native output (" + c.expected.length + " bytes)");
      else console.log("same bytes as the native program (" + c.flow + "): " + name + " (" + bytes.length + " bytes)");
    }

    // The page as it stands after the last map, file manager open, for the README.
    await page.evaluate(() => { document.getElementById("file-manager").open = true; });
    await page.screenshot({ path: screenshot, fullPage: true });
  } finally {
    await browser.close();
    server.close();
    fs.rmSync(work, { recursive: true, force: true });
  }
  failures.push(...pageErrors);
  for (const f of failures) console.log("FAILED " + f);
  console.log(failures.length ? "page test failed" : "page test passed (" + cases.length + " maps, screenshot " + screenshot + ")");
  process.exit(failures.length ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
