// The demo page: connects to the host's "query" function, draws the project and
// wires every command to a button. The page functions live in hooks.js.
// Types: docs/tavri-page.d.ts (the host's interface, namespace Tavri) and
// demo/types/demo-page.d.ts (the page's state, namespace TavriDemo).
import { loadProject, payloads, findRegion, tracksInOrder } from "./project.js";
import { drawTimeline } from "./timeline.js";

const demo = window.TavriDemo;
const state = demo.state;
// Every id the page asks for is in index.html.
/** @type {TavriDemo.Lookup} */
const $ = (id) => /** @type {any} */ (document.getElementById(id));

// Commands that answer at once. The host runs commands one at a time, so one of
// these may wait behind an export; otherwise a long silence points at a host
// that doesn't handle the command.
const QUICK_COMMANDS = new Set(["getHostInfo", "browseFolder", "exportFile"]);
const QUICK_COMMAND_WAIT_MS = 10000;

/** @type {Tavri.Query | null} */
let query = null;
// Loaded by start() before any button is enabled or any step runs.
/** @type {Tavri.Project} */
let project = /** @type {any} */ (null);
/** @type {import("./timeline.js").Selection} */
const selection = { trackId: null, regionId: null };
let nextCallId = 1;

class CommandFailed extends Error {}

// --- Talking to the host -----------------------------------------------------

async function connect() {
  if (!state.nativeObject) {
    state.bridge = "absent";
    state.bridgeNote = "No native host: this page is open in an ordinary browser. It shows the demo project, "
      + "but the buttons need the Tavri app (start it with scripts/run.sh).";
    demo.log("warning", state.bridgeNote);
    return;
  }
  let juce;
  try {
    juce = await import("/juce/index.js");
  } catch (/** @type {any} */ error) {
    state.bridge = "absent";
    state.bridgeNote = "JUCE's frontend helper could not be loaded from /juce/index.js, so the page cannot "
      + `reach the host (${error.message}). Is the demo server running from a set-up checkout?`;
    demo.log("error", state.bridgeNote);
    return;
  }
  const functions = (window.__JUCE__.initialisationData || {}).__juce__functions || [];
  if (!functions.includes("query")) {
    state.bridge = "absent";
    state.bridgeNote = "The host offers no \"query\" function, so no command can be sent.";
    demo.log("error", state.bridgeNote);
    return;
  }
  query = juce.getNativeFunction("query");
  state.bridge = "connected";
  state.bridgeNote = "";
  demo.log("info", "Connected to the host's \"query\" function.");
}

// Sends one command. Resolves with the reply (undefined for commands that answer
// with no value); throws CommandFailed when the host answers with an empty
// string, its way of saying the command failed.
/**
 * @template {Tavri.CommandName} C
 * @param {C} command @param {Tavri.Commands[C]["payload"]} payload
 * @returns {Promise<Tavri.Commands[C]["reply"]>}
 */
async function send(command, payload) {
  if (!query)
    throw new CommandFailed("there is no native host to send it to");
  const call = { id: nextCallId++, command, since: new Date().toISOString().slice(11, 19) };
  state.pending.push(call);
  demo.log("info", `Sent "${command}".`);
  // clearTimeout() takes null too.
  /** @type {any} */
  let watchdog = null;
  if (QUICK_COMMANDS.has(command))
    watchdog = setTimeout(() => {
      const behind = state.pending.some((c) => c.id < call.id);
      demo.log("warning", `No answer to "${command}" after ${QUICK_COMMAND_WAIT_MS / 1000} s`
        + (behind ? ": it waits for the commands sent before it." : ". This version of the app may not handle it."));
    }, QUICK_COMMAND_WAIT_MS);
  try {
    const reply = await query({ command, payload });
    if (reply === "")
      throw new CommandFailed(`the host could not carry out "${command}" (it sent back an empty reply: `
        + "a missing or wrong value in the request, or an error while working; the app's terminal may say more)");
    return reply;
  } finally {
    clearTimeout(watchdog);
    state.pending = state.pending.filter((c) => c.id !== call.id);
    demo.changed();
  }
}

/** @param {any} error */
function explain(error) {
  return error instanceof CommandFailed ? error.message : `unexpected page error: ${error.message}`;
}

// --- Commands ----------------------------------------------------------------

async function askHostInfo() {
  try {
    state.hostInfo = await send("getHostInfo", {});
    demo.log("info", `Host: ${JSON.stringify(state.hostInfo)}`);
  } catch (error) {
    demo.log("error", `Could not ask the host who it is: ${explain(error)}. The app answers only pages `
      + "from the address it was started with (http://localhost:5173/ for the demo).");
  }
}

async function browseFolder() {
  try {
    await send("browseFolder", {});
    demo.log("info", "The folder chooser is open; the new folder appears here once you pick one.");
  } catch (error) {
    demo.log("error", `Could not open the folder chooser: ${explain(error)}`);
  }
}

async function fillCache() {
  state.cache = "filling";
  demo.changed();
  const count = Object.keys(project.sources || {}).length;
  try {
    await send("exportProject", payloads.fillCache(project));
    state.cache = "filled";
    demo.log("info", `The host has finished fetching the ${count} sources into its cache `
      + "(it doesn't say which failed: a source it could not fetch exports as silence).");
  } catch (error) {
    state.cache = "failed";
    demo.log("error", `Filling the cache failed: ${explain(error)}`);
  }
}

// One "prepareFile": the host reports progress and the result through the page
// functions (hooks.js) before it answers this call.
/** @param {string} label @param {Tavri.PrepareFilePayload} payload */
async function prepare(label, payload) {
  const entry = demo.exportEntry(payload.type, payload.type === "track" ? payload.id : "");
  Object.assign(entry, { label, status: "working", error: "", files: [], done: 0, total: 0, file: "" });
  if (state.cache !== "filled")
    demo.log("warning", "The cache is not filled yet: regions whose audio the host has not fetched export as silence.");
  demo.changed();
  try {
    await send("prepareFile", payload);
    // The report is sent before the reply; give a late one a moment before calling it missing.
    for (let waited = 0; entry.status === "working" && waited < 2000; waited += 100)
      await new Promise((resolve) => setTimeout(resolve, 100));
    if (entry.status === "working") {
      entry.status = "failed";
      entry.error = "the host finished without reporting a result";
      demo.log("error", `Export ${label}: ${entry.error}.`);
    }
  } catch (error) {
    entry.status = "failed";
    entry.error = explain(error);
    demo.log("error", `Export ${label} failed: ${entry.error}`);
  }
  demo.changed();
}

// Starts the system drag of a prepared export. Called on mouse-down, so the
// button is still held when the host's drag begins.
/** @param {TavriDemo.ExportEntry} entry */
async function dragExport(entry) {
  if (entry.status !== "ready")
    return;
  try {
    await send("exportFile", payloads.drag(entry.type, entry.id));
    demo.log("info", `Dragging ${entry.files.join(", ") || entry.type}: drop it on another application.`);
  } catch (error) {
    demo.log("error", `Could not start the drag: ${explain(error)}`);
  }
}

// Only ever asked for a region of the project.
/** @param {string} trackId @param {string} regionId */
async function exportRegion(trackId, regionId) {
  const found = /** @type {import("./project.js").FoundRegion} */ (findRegion(project, regionId));
  try {
    const calls = state.calls.onFilePrepared;
    await send("exportRegion", payloads.region(project, trackId, regionId));
    // A region that wrote nothing is reported (onFilePrepared, type "region") before the reply.
    const report = state.exports["region:" + regionId];
    if (state.calls.onFilePrepared === calls || !report || report.status !== "failed")
      demo.log("info", `Region "${found.region.name}" exported; the drag has started, drop it on another application.`);
  } catch (error) {
    demo.log("error", `Exporting region "${found.region.name}" failed: ${explain(error)}`);
  }
}

// Deliberately broken: shows what the page sees when a command fails.
async function brokenExport() {
  try {
    // @ts-expect-error: deliberately without "exportData"
    await send("prepareFile", { type: "mix", format: "wav" });
    demo.log("error", "The broken export was accepted, which it should not have been.");
  } catch (error) {
    demo.log("info", `As expected, the export without a project failed: ${explain(error)}`);
  }
}

// --- Drawing -----------------------------------------------------------------

function selectedTrack() {
  return selection.trackId ? project.tracks[selection.trackId] : null;
}

function drawProject() {
  const { name, sample_rate: rate, length } = project.project;
  $("project-name").textContent = name;
  $("project-facts").textContent = `${Object.keys(project.tracks).length} tracks · ${rate} Hz · `
    + `${(length / rate).toFixed(1)} s (${length} samples)`;
  drawTimeline($("timeline"), project, selection, {
    selectTrack: (trackId) => { selection.trackId = trackId; selection.regionId = null; drawProject(); render(); },
    selectRegion: (trackId, regionId) => {
      selection.trackId = trackId;
      selection.regionId = regionId;
      drawProject();
      render();
    },
    setVolume: (trackId, value) => { project.tracks[trackId].volume = value; },
  });
}

/** @type {Record<string, string>} */
const TYPE_LABELS = { mix: "Mix", musicians: "All stems", takes: "All takes" };

// Exports the host reports without the page having asked in this session keep a readable title.
/** @param {TavriDemo.ExportEntry} entry */
function exportTitle(entry) {
  if (entry.label)
    return entry.label;
  if (entry.type === "track") {
    const track = project && project.tracks[entry.id];
    return track ? `Track "${track.name}"` : `Track "${entry.id}"`;
  }
  return TYPE_LABELS[entry.type] || entry.type;
}

/** @param {TavriDemo.ExportEntry} entry */
function describeStatus(entry) {
  switch (entry.status) {
    case "ready": return "ready, hold the mouse on this row and drag it out";
    case "failed": return `failed: ${entry.error}`;
    case "working": return entry.total ? `working: ${entry.done} of ${entry.total}` : "working";
    default: return entry.status;
  }
}

function drawExports() {
  const list = $("exports");
  list.replaceChildren();
  const entries = Object.values(state.exports);
  $("exports-empty").hidden = entries.length > 0;
  for (const entry of entries) {
    const row = document.createElement("li");
    row.className = `export ${entry.status}`;
    row.dataset.key = demo.exportKey(entry.type, entry.id);
    const title = document.createElement("div");
    title.className = "export-title";
    title.textContent = exportTitle(entry);
    const status = document.createElement("div");
    status.className = "export-status";
    status.textContent = describeStatus(entry);
    row.append(title, status);
    if (entry.status === "working" && entry.total) {
      const bar = document.createElement("progress");
      bar.max = entry.total;
      bar.value = entry.done;
      row.append(bar);
    }
    if (entry.files.length) {
      const files = document.createElement("div");
      files.className = "export-files";
      files.textContent = entry.files.join(", ");
      row.append(files);
    }
    row.addEventListener("mousedown", () => dragExport(entry));
    list.append(row);
  }
}

function drawLog() {
  const list = $("log");
  list.replaceChildren();
  for (const line of state.log.slice(-40).reverse()) {
    const item = document.createElement("li");
    item.className = line.level;
    item.textContent = `${line.time}  ${line.text}`;
    list.append(item);
  }
}

function render() {
  const connected = state.bridge === "connected";
  $("bridge-note").textContent = state.bridgeNote;
  $("bridge-note").hidden = !state.bridgeNote;
  $("host").textContent = state.hostInfo ? `${state.hostInfo.vendor}` : connected ? "asking…" : "no host";
  $("folder").textContent = state.downloadPath || (connected ? "not announced yet" : "no host");
  $("cache").textContent = { empty: "empty", filling: "fetching the sources…", filled: "filled",
                             failed: "failed (see the log)" }[state.cache];
  $("pending").textContent = state.pending.length
    ? `Waiting for: ${state.pending.map((c) => c.command).join(", ")}` : "";

  const track = project && selectedTrack();
  const found = project && selection.regionId ? findRegion(project, selection.regionId) : null;
  $("export-track").textContent = track ? `Export track "${track.name}"` : "Export one track (select a track)";
  $("export-region").textContent = found ? `Export region "${found.region.name}" (hold and drag)`
                                         : "Export one region (select a region)";
  for (const button of /** @type {NodeListOf<HTMLButtonElement>} */ (document.querySelectorAll("button[data-needs-host]")))
    button.disabled = !connected || !project;
  $("export-track").disabled ||= !track;
  $("export-region").disabled ||= !found;

  drawExports();
  drawLog();
}

// --- Automatic runs ------------------------------------------------------------

// Steps the demo server was asked to run once the page is connected (server.py
// --autorun), so a test or a screenshot needs no clicks. Each step is what its
// button does, awaited in turn.
/** @type {Record<string, (argument: string) => Promise<void>>} */
const AUTORUN_STEPS = {
  hostinfo: () => askHostInfo(),
  cache: () => fillCache(),
  mix: () => prepare("Mix", payloads.mix(project)),
  stems: () => prepare("All stems", payloads.stems(project)),
  takes: () => prepare("All takes", payloads.takes(project)),
  track: (trackId) => prepare(`Track "${project.tracks[trackId].name}"`, payloads.track(project, trackId)),
  // autorun() runs this step only for a region of the project.
  region: (regionId) => exportRegion(/** @type {import("./project.js").FoundRegion} */ (findRegion(project, regionId)).trackId, regionId),
  broken: () => brokenExport(),
};

async function autorun() {
  let steps = [];
  try {
    const response = await fetch("/autorun", { cache: "no-store" });
    if (response.ok)
      steps = await response.json();
  } catch (error) {
    return;  // served by something other than the demo server: nothing to run
  }
  if (!Array.isArray(steps) || steps.length === 0)
    return;
  state.autorun = { steps, done: 0, finished: false };
  demo.log("info", `Running automatically: ${steps.join(", ")}.`);
  for (const step of steps) {
    const [name, argument] = String(step).split(":");
    const run = AUTORUN_STEPS[name];
    if (!run || (name === "track" && !project.tracks[argument]) || (name === "region" && !findRegion(project, argument)))
      demo.log("error", `Unknown automatic step "${step}", skipped.`);
    else
      await run(argument);
    state.autorun.done++;
    demo.changed();
  }
  state.autorun.finished = true;
  demo.changed();
}

// --- Start -------------------------------------------------------------------

function wire() {
  $("ask-host").addEventListener("click", askHostInfo);
  $("browse").addEventListener("click", browseFolder);
  $("fill-cache").addEventListener("click", fillCache);
  $("export-mix").addEventListener("click", () => prepare("Mix", payloads.mix(project)));
  $("export-stems").addEventListener("click", () => prepare("All stems", payloads.stems(project)));
  $("export-takes").addEventListener("click", () => prepare("All takes", payloads.takes(project)));
  // render() enables these two only while a track (and a region) is selected.
  $("export-track").addEventListener("click", () => {
    const track = /** @type {Tavri.Track} */ (selectedTrack());
    prepare(`Track "${track.name}"`, payloads.track(project, /** @type {string} */ (selection.trackId)));
  });
  $("export-region").addEventListener("mousedown", () => exportRegion(/** @type {string} */ (selection.trackId),
                                                                      /** @type {string} */ (selection.regionId)));
  $("broken").addEventListener("click", brokenExport);
}

async function start() {
  wire();
  demo.onChange(render);
  try {
    project = await loadProject();
    state.project = { name: project.project.name, tracks: tracksInOrder(project).map((t) => t.id),
                      regions: Object.keys(project.sources || {}) };
    const first = tracksInOrder(project)[0];
    selection.trackId = first.id;
    selection.regionId = first.track.regions.length ? first.track.regions[0].source : null;
  } catch (/** @type {any} */ error) {
    demo.log("error", `The demo project could not be loaded: ${error.message}`);
  }
  if (project)
    drawProject();
  await connect();
  demo.changed();
  if (state.bridge === "connected" && project) {
    await askHostInfo();
    await autorun();
  }
}

start();
