// The page's service worker: keeps the page's files, so that after one visit the page
// runs with no network, from any static host (HTTPS, or localhost) and with no
// header of the server's. Its cache is named by the build that wrote it (the build
// puts a digest of the page's files below), so a new build is a new worker, which the
// browser installs on the next visit; it keeps the new files and drops the old ones.
//
// Each file is asked of the network first, through the browser's own cache, so a new
// build is what the next visit runs; only when the network cannot answer does the kept
// copy answer. Every address of the page, whatever its words (?N:120&L:G), is the
// page: the query is ignored when the kept copy is looked up.
"use strict";

const BUILD = "@QUORVANE_PAGE_BUILD@";
const CACHE = "quorvane-" + BUILD;
const FILES = ["./", "index.html", "quorvane-page.js", "quorvane.js", "quorvane.wasm",
               "quorvane.webmanifest", "quorvane-48.png", "quorvane-192.png",
               "quorvane-256.png", "quorvane-512.png"];

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: "no-cache" }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith("quorvane-") && name !== CACHE)
                                      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener("fetch", function (event) {
  const request = event.request;
  if (request.method !== "GET" || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith(fetch(request).catch(function (error) {
    return caches.open(CACHE)
      .then((cache) => cache.match(request, { ignoreSearch: true, ignoreVary: true }))
      .then(function (kept) {
        if (kept === undefined) throw error;
        return kept;
      });
  }));
});
