// What the pages tell a DJ whose music drive is unplugged.
import { test } from "node:test";
import assert from "node:assert/strict";
import { unpluggedText } from "../../webapp/static/js/drive.js";

test("the drives the server looked for are named", () => {
  const cases = [
    [{ drives: ["Booth"] }, "Plug in Booth"],
    [{ drives: ["Booth", "Backup", "Old"] }, "Plug in Booth, Backup or Old"],
    [{ drives: ["", 7] }, "Plug in your music drive"],
    [{}, "Plug in your music drive"],
    [null, "Plug in your music drive"],
  ];
  for (const [body, text] of cases) assert.equal(unpluggedText(body), text);
});
