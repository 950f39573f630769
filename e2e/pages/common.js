// Shared by the test pages: the bridge the way a web app reaches it, and a
// way to tell the test runner what the page saw.
import { getNativeFunction } from "/index.js";

export const query = getNativeFunction("query");

export function report(kind, data) {
  return fetch("/report", {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ kind: kind, page: location.href, data: data }),
  });
}

// Resolves with what the promise gave, or with "pending" if nothing came in time.
export function settle(promise, ms) {
  return Promise.race([
    promise.then((value) => ({ state: "resolved", value: value === undefined ? "<undefined>" : value })),
    new Promise((resolve) => setTimeout(() => resolve({ state: "pending" }), ms)),
  ]);
}
