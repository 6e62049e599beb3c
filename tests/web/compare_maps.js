// Runs the web edition's core (the WebAssembly build, under node) on every shared map and compares
// it with the native program (`shrinko2 shrink IN OUT`): the same exit status, the same failure
// line, the same report and the same bytes of the new map.
//
//   node --no-experimental-fetch compare_maps.js DIST_DIR NATIVE_SHRINKO2 [MAPS_DIR]
//
// MAPS_DIR defaults to ../shared/maps beside the checkout; when it is absent the test is skipped,
// saying so. Prints the times of both (the native one includes starting the program per map).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const [distDir, native, mapsArg] = process.argv.slice(2);
if (!distDir || !native) {
  console.error("usage: compare_maps.js DIST_DIR NATIVE_SHRINKO2 [MAPS_DIR]");
  process.exit(2);
}
const mapsDir = mapsArg || path.resolve(__dirname, "../../../shared/maps");
if (!fs.existsSync(mapsDir)) {
  console.log("SKIPPED: no shared maps at " + mapsDir);
  process.exit(0);
}

function findMaps(dir) {
  const found = [];
  for (const entry of fs.readdirSync(dir, { withFileTypes: true }).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) found.push(...findMaps(full));
    else if (/\.(scm|scx|chk)$/i.test(entry.name)) found.push(full);
  }
  return found;
}

function outputName(name) {
  return /\.chk$/i.test(name) ? name.replace(/\.[^.]*$/, ".scx") : name;
}

async function main() {
  const createShrinko2 = require(path.resolve(distDir, "shrinko2_web.js"));
  const core = await createShrinko2();
  const call = (name, types, args) => JSON.parse(core.ccall(name, "string", types, args));
  const started = call("shrinko2_start", [], []);
  if (!started.ok) throw new Error("the web core did not start: " + started.error);
  core.FS.mkdir("/in");
  // An exception inside the core (here a request it cannot parse) is caught and reported as a
  // failure; the module keeps working (an out-of-memory is caught the same way).
  const broken = call("shrinko2_shrink", ["string"], ["{not json"]);
  if (broken.ok || !/^(no map is open|unexpected failure)/.test(broken.error)) throw new Error("a broken request gave " + JSON.stringify(broken));
  core.FS.writeFile("/in/x.chk", new Uint8Array(10));
  const opened = call("shrinko2_open", ["string", "number"], ["/in/x.chk", 0]);
  const unparsable = call("shrinko2_shrink", ["string"], ["{not json"]);
  if (opened.ok || unparsable.ok || !/^unexpected failure/.test(unparsable.error))
    throw new Error("a broken request gave " + JSON.stringify(unparsable));
  core.FS.unlink("/in/x.chk");

  const work = fs.mkdtempSync(path.join(os.tmpdir(), "shrinko2-web-compare-"));
  const settings = path.join(work, "defaults.ini");  // empty: the settings' defaults, as the page has
  fs.writeFileSync(settings, "");
  const maps = findMaps(mapsDir);
  let same = 0;
  let refusedUnknown = 0;
  let webMs = 0;
  let nativeMs = 0;
  const differences = [];
  maps.forEach((map, i) => {
    const name = path.basename(map);
    const dir = path.join(work, String(i));
    fs.mkdirSync(dir);
    const out = path.join(dir, outputName(name));

    const problems = [];
    // A map holding files nothing names is refused by both; the page then offers to leave them
    // out, as --drop-unknown does: that run is compared too.
    for (const dropUnknown of [false, true]) {
      let t = process.hrtime.bigint();
      const args = ["shrink", map, out, "--settings", settings, "--force"].concat(dropUnknown ? ["--drop-unknown"] : []);
      const run = spawnSync(native, args, { encoding: "utf8" });
      nativeMs += Number(process.hrtime.bigint() - t) / 1e6;
      const nativeStatus = run.status;
      const errLines = run.stderr.trim().split("\n");
      const nativeFailure = nativeStatus === 0 ? "" : errLines[errLines.length - 1].replace(/^shrinko2: /, "").split(map).join(name);

      t = process.hrtime.bigint();
      const input = "/in/" + name;
      core.FS.writeFile(input, fs.readFileSync(map));
      let result = call("shrinko2_open", ["string", "number"], [input, dropUnknown ? 1 : 0]);
      let bytes = null;
      if (result.ok) {
        // The command line keeps the scenario by itself where no rebuild exists.
        result = call("shrinko2_shrink", ["string"], [JSON.stringify({ keepScenarioWhereNoBuild: true })]);
        if (result.ok) {
          bytes = core.FS.readFile(result.output);
          core.FS.unlink(result.output);
        }
      }
      core.FS.unlink(input);
      webMs += Number(process.hrtime.bigint() - t) / 1e6;

      const how = dropUnknown ? " (unnamed files left out)" : "";
      if (result.status !== nativeStatus) problems.push("status " + result.status + " (native " + nativeStatus + ")" + how);
      if (nativeStatus === 0 && result.ok) {
        const nativeBytes = fs.readFileSync(out);
        if (Buffer.compare(Buffer.from(bytes), nativeBytes) !== 0)
          problems.push("bytes differ" + how + ": " + bytes.length + " (native " + nativeBytes.length + ")");
        // The report names the map by its path; the page by its name.
        const nativeReport = run.stdout.split(map).join(name).split(out).join(outputName(name));
        if (result.report + "\n" !== nativeReport) problems.push("reports differ" + how + ":\n" + result.report + "\n--- native:\n" + nativeReport);
      } else if (!result.ok) {
        // The refusal of unnamed files ends with advice in each face's own words.
        const advice = /(no trigger can play them\.).*/;
        if (result.error.replace(advice, "$1") !== nativeFailure.replace(advice, "$1"))
          problems.push("failure lines differ" + how + ":\n  web:    " + result.error + "\n  native: " + nativeFailure);
      }
      if (result.status !== 3 || nativeStatus !== 3) break;
      refusedUnknown++;
    }
    if (problems.length) differences.push(map + ": " + problems.join("; "));
    else same++;
  });
  fs.rmSync(work, { recursive: true, force: true });

  console.log(same + " of " + maps.length + " maps: the same status, failure line, report and bytes (" + refusedUnknown +
              " refused for unnamed files by both, and compared again with them left out)");
  // Not a benchmark: the native figure includes starting a process per run, the web one does not.
  console.log("time: web core " + (webMs / 1000).toFixed(2) + " s in one module, native program " +
              (nativeMs / 1000).toFixed(2) + " s in a process per run");
  for (const d of differences) console.log("DIFFERENT " + d);
  process.exit(differences.length ? 1 : 0);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
