// Draws the project's tracks and regions on one shared timeline.
import { regionId, tracksInOrder } from "./project.js";

/**
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} [className] @param {string} [text]
 * @returns {HTMLElementTagNameMap[K]}
 */
function element(tag, className, text) {
  const node = document.createElement(tag);
  if (className)
    node.className = className;
  if (text !== undefined)
    node.textContent = text;
  return node;
}

/** @param {number} samples @param {number} length */
function percent(samples, length) {
  return `${(100 * samples) / length}%`;
}

/** @param {number} samples @param {number} rate */
function seconds(samples, rate) {
  return `${(samples / rate).toFixed(2)} s`;
}

/** @typedef {{ trackId: string | null, regionId: string | null }} Selection */
/**
 * @typedef {object} TimelineHandlers
 * @property {(trackId: string) => void} selectTrack
 * @property {(trackId: string, regionId: string) => void} selectRegion
 * @property {(trackId: string, value: number) => void} setVolume
 */

/**
 * @param {HTMLElement} container @param {Tavri.Project} project
 * @param {Selection} selection @param {TimelineHandlers} handlers
 */
export function drawTimeline(container, project, selection, handlers) {
  const { length, sample_rate: rate } = project.project;
  container.replaceChildren();

  const ruler = element("div", "ruler");
  ruler.append(element("div", "lane-head"));
  const marks = element("div", "lane");
  const step = rate * 2;
  for (let at = 0; at < length; at += step) {
    const mark = element("span", "mark", `${at / rate} s`);
    mark.style.left = percent(at, length);
    marks.append(mark);
  }
  ruler.append(marks);
  container.append(ruler);

  for (const { id: trackId, track } of tracksInOrder(project)) {
    const row = element("div", "track");
    row.dataset.track = trackId;
    if (selection.trackId === trackId)
      row.classList.add("selected");

    const head = element("div", "lane-head");
    head.title = `track id "${trackId}"`;
    head.append(element("div", "track-name", track.name || "(no name)"));
    const who = [track.musicianName, track.instrument].filter(Boolean).join(" · ");
    head.append(element("div", "track-who", who || "no musician or instrument"));

    const volume = element("label", "volume");
    const slider = element("input");
    slider.type = "range";
    slider.min = "0";
    slider.max = "1.5";
    slider.step = "0.05";
    slider.value = String(track.volume);
    const readout = element("span", "volume-value", track.volume.toFixed(2));
    slider.addEventListener("input", () => {
      readout.textContent = Number(slider.value).toFixed(2);
      handlers.setVolume(trackId, Number(slider.value));
    });
    slider.addEventListener("mousedown", (event) => event.stopPropagation());
    volume.append("vol ", slider, readout);
    head.append(volume);
    head.addEventListener("click", () => handlers.selectTrack(trackId));
    row.append(head);

    const lane = element("div", "lane");
    for (const region of track.regions) {
      const id = regionId(region);
      const box = element("div", "region");
      box.dataset.region = id;
      if (selection.regionId === id)
        box.classList.add("selected");
      box.style.left = percent(Math.max(0, region.start_time), length);
      box.style.width = percent(Math.max(0, region.length), length);
      box.title = `${region.name}\nregion "${id}"\nstarts ${seconds(region.start_time, rate)}, `
                + `lasts ${seconds(region.length, rate)}, offset ${region.offset} samples`;
      // A negative offset starts the region with silence before the source's first sample.
      if (region.offset < 0 && region.length > 0) {
        const silence = element("div", "lead-in");
        silence.style.width = percent(Math.min(-region.offset, region.length), region.length);
        box.append(silence);
      }
      box.append(element("span", "region-name", region.name));
      box.addEventListener("click", () => handlers.selectRegion(trackId, id));
      lane.append(box);
    }
    row.append(lane);
    container.append(row);
  }
}
