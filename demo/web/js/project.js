// The demo project and the payloads the page sends for it.
//
// project.json is project JSON exactly as the host reads it, except that its
// source URLs are relative to the page; the host fetches them itself, so they
// are made absolute before anything is sent.
//
// Payload types: docs/tavri-page.d.ts (namespace Tavri).
/** @typedef {{ trackId: string, track: Tavri.Track, region: Tavri.Region }} FoundRegion */

/** @param {string} [url] @returns {Promise<Tavri.Project>} */
export async function loadProject(url = "project.json") {
  const response = await fetch(url, { cache: "no-store" });
  if (!response.ok)
    throw new Error(`cannot load ${url}: HTTP ${response.status}`);
  const project = await response.json();
  for (const entry of Object.values(project.sources || {}))
    entry.url = new URL(entry.url, window.location.href).href;
  return project;
}

// Region ids are the ids of their sources: the host looks a region's audio up in its
// source cache by the region id ("exportRegion"), so every region has a source of its own.
/** @param {Tavri.Region} region @returns {string} */
export function regionId(region) {
  return region.source;
}

/** @param {Tavri.Project} project @returns {Array<{ id: string, track: Tavri.Track }>} */
export function tracksInOrder(project) {
  return Object.entries(project.tracks)
    .map(([id, track]) => ({ id, track }))
    .sort((a, b) => a.track.trackOrder - b.track.trackOrder);
}

/** @param {Tavri.Project} project @param {string} wantedRegionId @returns {FoundRegion | null} */
export function findRegion(project, wantedRegionId) {
  for (const [trackId, track] of Object.entries(project.tracks))
    for (const region of track.regions)
      if (regionId(region) === wantedRegionId)
        return { trackId, track, region };
  return null;
}

// The project JSON sent with every export. Without "sources": the host would fetch
// the sources it lacks for a "takes" export, while "exportProject" has already
// put them all in its cache.
/** @param {Tavri.Project} project @returns {Tavri.Project} */
export function exportData(project) {
  return { project: { ...project.project }, tracks: structuredClone(project.tracks) };
}

// The host renders the first region (of length > 0) of the named track, so the
// page sends a project whose track holds only the region to export.
/** @param {Tavri.Project} project @param {string} trackId @param {string} wantedRegionId @returns {Tavri.Project} */
export function regionExportData(project, trackId, wantedRegionId) {
  const data = exportData(project);
  const track = data.tracks[trackId];
  data.tracks = { [trackId]: { ...track, regions: track.regions.filter((r) => regionId(r) === wantedRegionId) } };
  return data;
}

export const payloads = {
  /** @param {Tavri.Project} project @returns {Tavri.ExportProjectPayload} */
  fillCache: (project) => ({ sources: structuredClone(project.sources || {}) }),
  /** @param {Tavri.Project} project @returns {Tavri.PrepareProjectPayload} */
  mix: (project) => ({ type: "mix", format: "wav", exportData: exportData(project) }),
  /** @param {Tavri.Project} project @returns {Tavri.PrepareProjectPayload} */
  stems: (project) => ({ type: "musicians", format: "wav", exportData: exportData(project) }),
  /** @param {Tavri.Project} project @returns {Tavri.PrepareProjectPayload} */
  takes: (project) => ({ type: "takes", format: "wav", exportData: exportData(project) }),
  /** @param {Tavri.Project} project @param {string} trackId @returns {Tavri.PrepareTrackPayload} */
  track: (project, trackId) => ({ type: "track", id: trackId, format: "wav", exportData: exportData(project) }),
  /** @param {Tavri.Project} project @param {string} trackId @param {string} wantedRegionId
   *  @returns {Tavri.ExportRegionPayload} */
  region: (project, trackId, wantedRegionId) => ({
    exportData: regionExportData(project, trackId, wantedRegionId),
    regionId: wantedRegionId,
    trackId,
  }),
  // What "exportFile" needs to find a prepared export again: its type, and the
  // track id for "track" (an empty id otherwise; the member must be there).
  /** @param {string} type @param {string} [id] @returns {Tavri.ExportFilePayload} */
  drag: (type, id) => ({ type, id: id || "" }),
};
