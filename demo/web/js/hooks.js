// The page functions the host calls, and the page's state.
//
// This is a classic script loaded from <head> on purpose: the host may call
// document.onDownloadDefaultPathSet as soon as the page has finished loading,
// which can be before module scripts have run. Everything the host tells us is
// recorded here first; app.js renders it whenever it is ready.
//
// Types: docs/tavri-page.d.ts (the host's interface, namespace Tavri) and
// demo/types/demo-page.d.ts (the page's state, namespace TavriDemo).
(function () {
  "use strict";

  const LOG_LIMIT = 200;

  /** @type {TavriDemo.State} */
  const state = {
    bridge: "starting",       // "starting" | "connected" | "absent"
    // JUCE puts window.__JUCE__ into the page before any script runs; in an
    // ordinary browser it is missing (JUCE's helper later adds a stand-in).
    nativeObject: typeof window.__JUCE__ !== "undefined",
    bridgeNote: "",
    hostInfo: null,           // reply of getHostInfo
    downloadPath: null,       // from onDownloadDefaultPathSet
    project: null,            // { name, tracks, regions }
    cache: "empty",           // "empty" | "filling" | "filled" | "failed"
    exports: {},              // "type:id" -> { type, id, status, error, files, done, total, file }
    pending: [],              // commands sent and not answered yet
    autorun: null,            // { steps, done, finished } while the server's automatic steps run
    calls: { onDownloadDefaultPathSet: 0, onFilePrepared: 0, onExportProgress: 0, onFilesDropped: 0 },
    log: [],
  };

  /** @type {Array<(state: TavriDemo.State) => void>} */
  const listeners = [];
  /** @type {ReturnType<typeof setTimeout> | null} */
  let postTimer = null;

  /** @param {string} type @param {string | null} [id] @returns {string} */
  function exportKey(type, id) {
    return String(type) + ":" + String(id === undefined || id === null ? "" : id);
  }

  /** @param {string} type @param {string | null} [id] @returns {TavriDemo.ExportEntry} */
  function exportEntry(type, id) {
    const key = exportKey(type, id);
    if (!state.exports[key])
      state.exports[key] = { type: String(type), id: id ? String(id) : "", status: "waiting",
                             error: "", files: [], done: 0, total: 0, file: "" };
    return state.exports[key];
  }

  // Sends the state to the demo server so tests can read it at GET /state.
  // A page opened from elsewhere (a file, another server) simply has no one to tell.
  function postState() {
    postTimer = null;
    try {
      fetch("/state", { method: "POST", headers: { "Content-Type": "application/json" },
                        body: JSON.stringify(state) }).catch(function () {});
    } catch (e) { /* no fetch: nothing to report to */ }
  }

  function changed() {
    for (const listener of listeners) {
      try { listener(state); } catch (e) { console.error(e); }
    }
    if (postTimer === null)
      postTimer = setTimeout(postState, 50);
  }

  /** @param {TavriDemo.LogLine["level"]} level @param {string} text */
  function log(level, text) {
    state.log.push({ time: new Date().toISOString().slice(11, 23), level: level, text: text });
    if (state.log.length > LOG_LIMIT)
      state.log.splice(0, state.log.length - LOG_LIMIT);
    if (level === "error")
      console.error(text);
    changed();
  }

  /** @param {string} path @returns {string} */
  function baseName(path) {
    // split() always gives at least one part.
    return /** @type {string} */ (String(path).split(/[\\/]/).pop());
  }

  // --- Functions the host calls --------------------------------------------

  document.onDownloadDefaultPathSet = function (prefs) {
    state.calls.onDownloadDefaultPathSet++;
    if (prefs && typeof prefs.path === "string") {
      state.downloadPath = prefs.path;
      log("info", "Download folder: " + prefs.path);
    } else {
      log("error", "The host announced a download folder without a path: " + JSON.stringify(prefs));
    }
  };

  document.onExportProgress = function (progress) {
    state.calls.onExportProgress++;
    if (!progress || typeof progress !== "object") {
      log("error", "The host sent an export progress report that is not an object: " + JSON.stringify(progress));
      return;
    }
    const entry = exportEntry(progress.type, progress.id);
    entry.status = entry.status === "waiting" ? "working" : entry.status;
    entry.done = Number(progress.done) || 0;
    entry.total = Number(progress.total) || 0;
    entry.file = progress.file ? String(progress.file) : "";
    if (entry.file && entry.files.indexOf(baseName(entry.file)) < 0)
      entry.files.push(baseName(entry.file));
    log("info", "Export " + progress.type + (progress.id ? " " + progress.id : "") + ": "
                + entry.done + " of " + entry.total + (entry.file ? " (" + baseName(entry.file) + ")" : ""));
  };

  // This host sends no "files" (progress named them); a list here would replace those names.
  /** @param {Tavri.FilePrepared & { files?: unknown }} report */
  document.onFilePrepared = function (report) {
    state.calls.onFilePrepared++;
    if (!report || typeof report !== "object") {
      log("error", "The host sent an export report that is not an object: " + JSON.stringify(report));
      return;
    }
    const entry = exportEntry(report.type, report.id);
    entry.status = report.status === "ready" ? "ready" : "failed";
    entry.error = report.status === "ready" ? "" : String(report.error || "the host gave no reason");
    if (Array.isArray(report.files))
      entry.files = report.files.map(baseName);
    const what = "Export " + report.type + (report.id ? " " + report.id : "");
    if (entry.status === "ready")
      log("info", what + " is ready" + (entry.files.length ? ": " + entry.files.join(", ") : ""));
    else
      log("error", what + " failed: " + entry.error);
  };

  // Files dropped onto the page from another application: the engine leaves the drop
  // event's dataTransfer.files empty, so the host hands them over here as File objects.
  // A real web app would upload them; the demo says what it got.
  document.onFilesDropped = function (drop) {
    state.calls.onFilesDropped++;
    for (const file of drop.files)
      log("info", "Dropped " + file.name + " (" + file.size + " bytes" + (file.type ? ", " + file.type : "") + ")");
  };

  /** @type {TavriDemo.Api} */
  window.TavriDemo = {
    state: state,
    log: log,
    changed: changed,
    exportEntry: exportEntry,
    exportKey: exportKey,
    baseName: baseName,
    onChange: function (listener) { listeners.push(listener); listener(state); },
  };

  log("info", "Page functions are defined; waiting for the host.");
})();
