// What the setup wizard says in words: the scan estimate, Spotify
// credentials of the wrong shape, and failed connection tests.
import { test } from "node:test";
import assert from "node:assert/strict";
import { estimateText } from "../../webapp/static/js/setup/estimate.js";
import { credentialShapeProblem, plainSpotifyFailure } from "../../webapp/static/js/setup/spotify_help.js";

test("the scan estimate reads like speech, with the track count", () => {
  const cases = [
    [0, 12, "under a second for your 12 tracks"],
    [4, 300, "a few seconds for your 300 tracks"],
    [42, 300, "about 40 seconds for your 300 tracks"],
    [58, 1, "about 1 minute for your 1 track"],
    [118.6, 18000, "about 2 minutes for your 18,000 tracks"],
    [3600 + 11 * 60, 60000, "about 1 hour 11 minutes for your 60,000 tracks"],
    [7200, 90000, "about 2 hours for your 90,000 tracks"],
  ];
  for (const [seconds, tracks, text] of cases) assert.equal(estimateText(seconds, tracks), text);
});

test("only 32 hexadecimal characters pass as a Spotify client id or secret", () => {
  const good = "0123456789abcdefABCDEF0123456789";
  assert.equal(credentialShapeProblem(good, "Client ID"), "");
  assert.equal(credentialShapeProblem(` ${good} `, "Client ID"), "");
  assert.equal(credentialShapeProblem("", "Client ID"), "");
  assert.match(credentialShapeProblem("booth-app", "Client ID"), /32 characters long; this one has 9/);
  assert.match(credentialShapeProblem("g".repeat(32), "Client Secret"), /only the digits 0–9 and the letters a–f/);
  assert.match(credentialShapeProblem("0123456789abcdef 0123456789abcde", "Client Secret"), /has a space in it/);
});

test("a failed connection test is told in plain words", () => {
  const cases = [
    ["Spotify's token service answered 400: Invalid client secret", /not this Client Secret/],
    ["Spotify's token service answered 400: Invalid client", /does not know this Client ID and Client Secret/],
    ["Couldn't resolve host name", /could not reach Spotify.*online/],
    ["Connection refused", /could not reach Spotify/],
    ["Spotify's token service answered 503", /having trouble/],
    ["Spotify's token service answered 429", /too many requests/],
    ["Missing Client ID or Secret", /Fill in both/],
    ["something new", /did not accept/],
  ];
  for (const [message, plain] of cases) assert.match(plainSpotifyFailure(message), plain, message);
});
