// A raw call of the native function, the message JUCE's own frontend would
// send: a mix export that writes a file if it runs.
export const rawMessage = JSON.stringify({
  eventId: "__juce__invoke",
  payload: {
    name: "query",
    params: [{ command: "prepareFile", payload: { type: "mix", format: "wav", exportData: {
      project: { name: "FromFrame", sample_rate: 48000, length: 480 },
      tracks: { t: { name: "T", volume: 1, trackOrder: 0, musicianName: "", instrument: "",
                     regions: [{ source: "s", start_time: 0, length: 100, offset: 0, name: "r" }] } } } } }],
    resultId: 1,
  },
});

// Posts it straight to the native handler, then tells the top page.
export function rawPost(who, extra) {
  window.webkit.messageHandlers.__JUCE__.postMessage(rawMessage);
  window.parent.postMessage(Object.assign({ posted: who }, extra || {}), "*");
}
