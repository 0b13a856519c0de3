// What the sets workspace tests share: calls to the server's JSON API, a set
// built from a Serato crate's library tracks, and a crate file read back.
import { readFileSync } from "node:fs";

export async function call(server, method, path, body) {
  const answer = await fetch(`${server.url}${path}`, {
    method, headers: body === undefined ? {} : { "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const data = await answer.json();
  if (!answer.ok) throw new Error(`${method} ${path}: ${answer.status} ${JSON.stringify(data)}`);
  return data;
}

// The library briefs of the Serato crate called `name` (tracks the library
// lacks left out).
export async function crateBriefs(server, name) {
  const { crates } = await call(server, "GET", "/api/crates");
  const crate = crates.find((c) => c.name === name);
  if (!crate) throw new Error(`no crate ${name}`);
  const detail = await call(server, "GET", `/api/crates/${crate.id}`);
  return { crate, briefs: detail.tracks.filter((t) => !t.missing) };
}

// A new set named `name` holding `tracks` (library briefs). Answers its id.
export async function makeSet(server, name, tracks) {
  const { id } = await call(server, "POST", "/api/saved-lists", { name, source: "library" });
  await call(server, "POST", `/api/saved-lists/${id}/add-tracks`, { tracks });
  return id;
}

// The file paths a Serato crate file lists, in its order: each track is an
// "otrk" record holding a "ptrk" field of UTF-16 big-endian text.
export function crateFilePaths(file) {
  const bytes = readFileSync(file);
  const paths = [];
  for (let at = bytes.indexOf("ptrk"); at >= 0; at = bytes.indexOf("ptrk", at + 4)) {
    const length = bytes.readUInt32BE(at + 4);
    const text = Buffer.from(bytes.subarray(at + 8, at + 8 + length));
    text.swap16();
    paths.push(text.toString("utf16le"));
  }
  return paths;
}

// The paths of the rows the set view shows, top to bottom.
export function shownPaths(page) {
  return page.$$eval(".set-track", (rows) => rows.map((row) => row.dataset.path));
}
