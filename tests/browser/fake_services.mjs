// Stand-ins on loopback for the outside services the pages reach through
// the server: Spotify's token and search services, and the update service.
// Each closes when its test file ends.
import { after } from "node:test";
import { createServer } from "node:http";

async function listen(server) {
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  after(() => server.close());
  return `http://127.0.0.1:${server.address().port}`;
}

// Spotify's token and search services, accepting one pair of credentials.
// Answers its base URL.
export async function fakeSpotify({ clientId, clientSecret }) {
  const accepted = `Basic ${Buffer.from(`${clientId}:${clientSecret}`).toString("base64")}`;
  return listen(createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/api/token") {
      if (req.headers.authorization !== accepted) {
        res.statusCode = 400;
        res.end(JSON.stringify({ error: "invalid_client", error_description: "Invalid client secret" }));
        return;
      }
      res.end(JSON.stringify({ access_token: "fake-token", token_type: "Bearer", expires_in: 3600 }));
    } else if (req.url.startsWith("/v1/search")) {
      res.end(JSON.stringify({ tracks: { items: [], total: 0 } }));
    } else {
      res.statusCode = 404;
      res.end("{}");
    }
  }));
}

// The update service: its /version answers `answer()` (an object sent as
// JSON, or a number sent as that bare status). Answers its base URL.
export async function fakeUpdateService(answer) {
  return listen(createServer((req, res) => {
    const now = answer();
    if (req.url !== "/version" || typeof now === "number") {
      res.statusCode = typeof now === "number" ? now : 404;
      res.end("");
      return;
    }
    res.setHeader("Content-Type", "application/json");
    res.end(JSON.stringify(now));
  }));
}
