// Runs the Shrinko2 core (WebAssembly) off the page's thread, so the page never freezes while a
// map is read or shrunk. Messages in: {type: "open", name, bytes, dropUnknown}, {type: "shrink",
// request}. Messages out: {type: "ready"|"opened"|"shrunk", result[, bytes]} or {type: "failed", message}.
"use strict";
importScripts("shrinko2_web.js");

let core = null;

function call(name, types, args) {
  return JSON.parse(core.ccall(name, "string", types, args));
}

function fail(error) {
  const text = error && error.message ? error.message : String(error);
  postMessage({ type: "failed", message: text });
}

createShrinko2()
  .then((module) => {
    core = module;
    postMessage({ type: "ready", result: call("shrinko2_start", [], []) });
  })
  .catch(fail);

onmessage = (event) => {
  const job = event.data;
  try {
    if (job.type === "open") {
      // One map at a time: the folder holds only the map being worked on.
      try {
        for (const entry of core.FS.readdir("/in")) if (entry !== "." && entry !== "..") core.FS.unlink("/in/" + entry);
      } catch (e) {
        core.FS.mkdir("/in");
      }
      const path = "/in/" + job.name.replace(/[\/\\]/g, "_");
      core.FS.writeFile(path, new Uint8Array(job.bytes));
      const result = call("shrinko2_open", ["string", "number"], [path, job.dropUnknown ? 1 : 0]);
      postMessage({ type: "opened", result });
    } else if (job.type === "shrink") {
      const result = call("shrinko2_shrink", ["string"], [JSON.stringify(job.request)]);
      if (!result.ok) {
        postMessage({ type: "shrunk", result });
        return;
      }
      const bytes = core.FS.readFile(result.output);
      core.FS.unlink(result.output);
      postMessage({ type: "shrunk", result, bytes: bytes.buffer }, [bytes.buffer]);
    }
  } catch (error) {
    fail(error);
  }
};
