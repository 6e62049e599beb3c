// The Shrinko2 page: choose a map, see and change how it will be shrunk, shrink it (in a Web
// Worker running the WebAssembly core) and download the result. The choices follow the desktop
// program's rules: only the compatibilities the map's version allows can be chosen, a map holding
// files nothing names is opened without them only when the user agrees, and where no rebuild
// exists for the choice the scenario is kept as it is only when the user agrees.
"use strict";

const GAME_TYPES = ["Melee", "Use Map Settings"];
const COMPATIBILITIES = ["StarCraft", "Brood War", "Both"];
// The file manager's choices and the core's names for them.
const CHOICE_KEYS = {
  "Do Not Add": "skip", "None": "none", "Type 1": "type1", "Type 2": "type2",
  "Low": "low", "Medium": "medium", "High": "high",
};

const $ = (id) => document.getElementById(id);
const worker = new Worker("worker.js");
let ready = false;
let current = null;      // {name, bytes, opened}: the map the page works on
let downloadUrl = null;
let pendingAnswer = null;

function setStatus(text, isError) {
  $("status").textContent = text;
  $("status").classList.toggle("error", !!isError);
}

function bytesText(n) {
  return n.toLocaleString("en-US") + " bytes";
}

function show(id, visible) {
  $(id).hidden = !visible;
}

// A question with two answers; resolves true for the first.
function ask(text, yes, no) {
  $("question-text").textContent = text;
  $("question-yes").textContent = yes;
  $("question-no").textContent = no;
  show("question", true);
  $("question-yes").focus();
  return new Promise((resolve) => { pendingAnswer = resolve; });
}

function answer(value) {
  show("question", false);
  const resolve = pendingAnswer;
  pendingAnswer = null;
  if (resolve) resolve(value);
}
$("question-yes").addEventListener("click", () => answer(true));
$("question-no").addEventListener("click", () => answer(false));

// --- talking to the worker ----------------------------------------------------------------------

let waiting = null;
function run(job, transfer) {
  return new Promise((resolve, reject) => {
    // The worker does one thing at a time.
    if (waiting) {
      reject(new Error("Shrinko2 is still busy with the last map; try again when it is done"));
      return;
    }
    waiting = { resolve, reject };
    worker.postMessage(job, transfer || []);
  });
}

worker.onmessage = (event) => {
  const message = event.data;
  if (message.type === "ready") {
    ready = message.result.ok;
    if (ready) setStatus("Ready. Choose a map to shrink.");
    else setStatus("Shrinko2 could not start: " + message.result.error, true);
    return;
  }
  const pending = waiting;
  waiting = null;
  if (!pending) return;
  if (message.type === "failed") pending.reject(new Error(message.message));
  else pending.resolve(message);
};
worker.onerror = (event) => {
  event.preventDefault();
  const pending = waiting;
  waiting = null;
  setStatus("Shrinko2 stopped working: " + (event.message || "unknown error") + ". Reload the page to start again.", true);
  if (pending) pending.reject(new Error(event.message));
};

// --- opening a map ------------------------------------------------------------------------------

function resetResult() {
  show("result", false);
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  downloadUrl = null;
  $("download").removeAttribute("href");
}

async function openFile(file) {
  if (!file) return;
  if (!ready) {
    setStatus("Shrinko2 is still loading; try again in a moment.", true);
    return;
  }
  resetResult();
  show("choices", false);
  show("question", false);
  current = null;
  if (!/\.(scm|scx|chk)$/i.test(file.name)) {
    setStatus(file.name + " is not a map: choose a .scm, .scx or .chk file.", true);
    return;
  }
  // What the page said of the previous file goes at once: reading a large file takes a while.
  setStatus("Reading " + file.name + "…");
  const bytes = await file.arrayBuffer();
  await openBytes(file.name, bytes, false);
}

async function openBytes(name, bytes, dropUnknown) {
  setStatus("Reading " + name + "…");
  let message;
  try {
    message = await run({ type: "open", name, bytes: bytes.slice(0), dropUnknown });
  } catch (error) {
    setStatus("Could not read " + name + ": " + error.message, true);
    return;
  }
  const result = message.result;
  if (!result.ok && result.status === 3) {
    const count = result.unknownFiles.length;
    const leave = await ask(
      name + " holds " + count + (count === 1 ? " file" : " files") +
        " that no listfile and no text of the map names, so nothing in the map can play " +
        (count === 1 ? "it" : "them") + ". Shrink the map without " + (count === 1 ? "it" : "them") + "?",
      "Leave " + (count === 1 ? "it" : "them") + " out", "Stop");
    if (leave) return openBytes(name, bytes, true);
    setStatus(name + " was not shrunk: it holds files that nothing names.", true);
    return;
  }
  if (!result.ok) {
    setStatus(result.error, true);
    return;
  }
  current = { name, bytes, opened: result };
  showMap(result);
  const dropped = result.droppedUnknown ? " " + result.droppedUnknown + " unnamed file(s) will be left out." : "";
  setStatus(name + " is open (" + bytesText(result.mapSize) + ", scenario version " + result.openedVersion + ")." + dropped);
}

// --- the choices ----------------------------------------------------------------------------------

function radios(name) {
  return Array.from(document.querySelectorAll('input[name="' + name + '"]'));
}

function checkedValue(name) {
  const input = radios(name).find((r) => r.checked);
  return input.value === "detected" ? null : Number(input.value);
}

// The game type and compatibility a shrink would use, and the build for them (null: none).
function effectiveChoice() {
  const opened = current.opened;
  const gameType = checkedValue("gameType") ?? opened.gameType;
  const row = opened.choices[gameType];
  let compatibility = checkedValue("compatibility");
  if (compatibility === null) {
    compatibility = opened.compatibility;
    // The rules move a compatibility the game type does not allow to the first allowed one.
    if (!row.allowed[compatibility]) compatibility = [2, 1, 0].find((c) => row.allowed[c]);
  }
  return { gameType, compatibility, buildMode: row.buildMode[compatibility] };
}

function applyChoiceRules() {
  if (!current) return;
  const opened = current.opened;
  const gameType = checkedValue("gameType") ?? opened.gameType;
  const allowed = opened.choices[gameType].allowed;
  for (const input of radios("compatibility")) {
    if (input.value === "detected") continue;
    const ok = allowed[Number(input.value)];
    input.disabled = !ok;
    input.parentElement.classList.toggle("disabled", !ok);
    if (!ok && input.checked) radios("compatibility")[0].checked = true;
  }
  const choice = effectiveChoice();
  $("compatibility-detected").textContent = "Detected (" + COMPATIBILITIES[choice.compatibility] + ")";
  let note = GAME_TYPES[choice.gameType] + " for " + COMPATIBILITIES[choice.compatibility] + ": ";
  if (opened.eudTriggers) note += "this map's triggers address the game's memory, so its scenario is kept as it is.";
  else if (choice.buildMode === null) note += "no rebuild exists for this choice; you will be asked whether to keep the scenario as it is.";
  else note += "the scenario is rebuilt (build mode " + choice.buildMode + ").";
  $("choice-note").textContent = note;
}

function showMap(opened) {
  $("map-name").textContent = current.name;
  radios("gameType")[0].checked = true;
  radios("compatibility")[0].checked = true;
  $("gameType-detected").textContent =
    (opened.detected ? "Detected (" : "Default (") + GAME_TYPES[opened.gameType] + ")";
  $("replaceName").checked = opened.replaceName;
  $("trimTerrain").checked = opened.trimTerrain;
  $("removeSpActions").checked = opened.removeSpActions;
  fillFileList(opened.files);
  applyChoiceRules();
  show("choices", true);
  $("shrink").disabled = false;
}

// The file manager: every file of the map in name order, with its compression choice and, for a
// sound, whether it is converted to mono 16-bit first.
function fillFileList(files) {
  const body = $("files").querySelector("tbody");
  body.textContent = "";
  const sorted = files.slice().sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0));
  for (const file of sorted) {
    const row = document.createElement("tr");
    row.dataset.name = file.name;
    const name = document.createElement("td");
    name.className = "name";
    name.textContent = file.name;
    if (file.kind === "sound") name.title = "Played by " + file.mbrf + " briefing and " + file.trig + " trigger action(s)";
    const size = document.createElement("td");
    size.className = "size";
    size.textContent = file.unreadable ? "unreadable" : file.size.toLocaleString("en-US");
    const choiceCell = document.createElement("td");
    const select = document.createElement("select");
    select.className = "choice";
    select.setAttribute("aria-label", "MPQ Compression of " + file.name);
    for (const choice of file.choices) {
      const option = document.createElement("option");
      option.value = choice;
      option.textContent = choice;
      select.appendChild(option);
    }
    select.value = file.choice;
    select.dataset.initial = file.choice;
    select.disabled = file.unreadable;
    choiceCell.appendChild(select);
    const convertCell = document.createElement("td");
    if (file.kind === "sound") {
      const box = document.createElement("input");
      box.type = "checkbox";
      box.className = "convert";
      box.checked = file.convert;
      box.dataset.initial = String(file.convert);
      box.setAttribute("aria-label", "Compress WAV File " + file.name);
      convertCell.appendChild(box);
    }
    row.append(name, size, choiceCell, convertCell);
    body.appendChild(row);
  }
  $("file-count").textContent = files.length + (files.length === 1 ? " file" : " files");
}

// The files whose choice the user changed (the others keep the core's defaults).
function changedFiles() {
  const changes = [];
  for (const row of $("files").querySelectorAll("tbody tr")) {
    const select = row.querySelector("select.choice");
    if (select.value !== select.dataset.initial) changes.push({ name: row.dataset.name, choice: CHOICE_KEYS[select.value] });
    const box = row.querySelector("input.convert");
    if (box && String(box.checked) !== box.dataset.initial) changes.push({ name: row.dataset.name, choice: box.checked ? "convert" : "keep" });
  }
  return changes;
}

// --- shrinking ------------------------------------------------------------------------------------

async function shrink() {
  if (!current) return;
  const choice = effectiveChoice();
  let keepScenario = false;
  if (choice.buildMode === null && !current.opened.eudTriggers) {
    $("shrink").disabled = true;  // one question at a time
    keepScenario = await ask(
      "There is no rebuild of this map's scenario (version " + current.opened.openedVersion + ") as " +
        GAME_TYPES[choice.gameType] + " for " + COMPATIBILITIES[choice.compatibility] +
        ". Keep the scenario as it is and shrink only the other files?",
      "Keep the scenario", "Stop");
    if (!keepScenario) {
      $("shrink").disabled = false;
      setStatus("Not shrunk: choose another game type or compatibility, or keep the scenario as it is.", true);
      return;
    }
  }
  const request = {
    gameType: checkedValue("gameType"),
    compatibility: checkedValue("compatibility"),
    replaceName: $("replaceName").checked,
    trimTerrain: $("trimTerrain").checked,
    removeSpActions: $("removeSpActions").checked,
    keepScenarioWhereNoBuild: keepScenario,
    files: changedFiles(),
  };
  resetResult();
  $("shrink").disabled = true;
  show("progress", true);
  setStatus("Shrinking " + current.name + "…");
  try {
    // Each shrink starts from the map as it was opened.
    const reopened = await run({ type: "open", name: current.name, bytes: current.bytes.slice(0), dropUnknown: current.opened.droppedUnknown > 0 });
    if (!reopened.result.ok) throw new Error(reopened.result.error);
    const message = await run({ type: "shrink", request });
    showResult(message.result, message.bytes);
  } catch (error) {
    setStatus("Not shrunk: " + error.message, true);
  } finally {
    $("shrink").disabled = false;
    show("progress", false);
  }
}

function showResult(result, bytes) {
  if (!result.ok) {
    setStatus("Not shrunk: " + result.error, true);
    return;
  }
  downloadUrl = URL.createObjectURL(new Blob([bytes], { type: "application/octet-stream" }));
  const link = $("download");
  link.href = downloadUrl;
  link.download = result.outputName;
  link.textContent = "Download " + result.outputName;
  const ratio = result.mapSize ? ((result.newArchiveSize * 100) / result.mapSize).toFixed(2) : "0";
  let summary = bytesText(result.newArchiveSize) + ", " + ratio + " % of the " + bytesText(result.mapSize) + " it was.";
  if (result.scenario === "kept") summary += " The scenario was kept as it is (" + result.scenarioKept + ").";
  if (result.notSmaller) summary += " The new map is not smaller than the one you gave.";
  $("result-summary").textContent = summary;
  const warnings = $("warnings");
  warnings.textContent = "";
  for (const line of result.messages) {
    const item = document.createElement("li");
    item.textContent = line;
    warnings.appendChild(item);
  }
  $("report").textContent = result.report;
  show("result", true);
  setStatus(current.name + " is shrunk.");
}

// --- wiring ---------------------------------------------------------------------------------------

$("file").addEventListener("change", () => {
  openFile($("file").files[0]);
});
for (const input of radios("gameType").concat(radios("compatibility"))) input.addEventListener("change", applyChoiceRules);
$("shrink").addEventListener("click", shrink);

const drop = $("drop");
drop.addEventListener("keydown", (event) => {
  if (event.key === "Enter" || event.key === " ") {
    event.preventDefault();
    $("file").click();
  }
});
for (const type of ["dragenter", "dragover"]) {
  drop.addEventListener(type, (event) => {
    event.preventDefault();
    drop.classList.add("over");
  });
}
drop.addEventListener("dragleave", () => drop.classList.remove("over"));
drop.addEventListener("drop", (event) => {
  event.preventDefault();
  drop.classList.remove("over");
  openFile(event.dataTransfer.files[0]);
});
// A map dropped beside the area is not opened by the browser in place of the page.
window.addEventListener("dragover", (event) => event.preventDefault());
window.addEventListener("drop", (event) => event.preventDefault());
