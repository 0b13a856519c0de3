// What a page reports of its own failures, and that a failing loop cannot
// flood the server.
import { test } from "node:test";
import assert from "node:assert/strict";
import { installErrorReports, reportOf, MAX_REPORTS } from "../../webapp/static/js/error_reports.js";

function errorEvent(fields) {
  return Object.assign(new Event("error"), fields);
}

function rejection(reason) {
  return Object.assign(new Event("unhandledrejection"), { reason });
}

test("errors and rejections become reports with their text, stack and place", () => {
  const failure = new TypeError("x is undefined");
  const cases = [
    [errorEvent({ error: failure, filename: "/static/js/main.js", lineno: 3, colno: 7 }),
     { message: "TypeError: x is undefined", stack: failure.stack, context: "error at /static/js/main.js:3:7" }],
    [errorEvent({ message: "Script error." }), { message: "Script error.", stack: "", context: "error" }],
    [rejection(failure), { message: "TypeError: x is undefined", stack: failure.stack, context: "unhandledrejection" }],
    [rejection("plain text"), { message: "plain text", stack: "", context: "unhandledrejection" }],
    [rejection(undefined), { message: "", stack: "", context: "unhandledrejection" }],
  ];
  for (const [event, expected] of cases)
    assert.deepEqual(reportOf(event, "http://127.0.0.1:8780/"), { ...expected, url: "http://127.0.0.1:8780/" });
});

test("each failure is sent once, a loop of failures at most MAX_REPORTS times", async () => {
  const target = new EventTarget();
  const sent = [];
  installErrorReports(target, (body) => { sent.push(body); return Promise.reject(new Error("offline")); }, () => "u");
  target.dispatchEvent(errorEvent({ message: "same" }));
  target.dispatchEvent(errorEvent({ message: "same" }));
  assert.equal(sent.length, 1);
  for (let i = 0; i < 3 * MAX_REPORTS; ++i) target.dispatchEvent(errorEvent({ message: `failure ${i}` }));
  assert.equal(sent.length, MAX_REPORTS);
  // A sender that throws or rejects causes no failure of its own.
  const throwing = new EventTarget();
  installErrorReports(throwing, () => { throw new Error("no"); }, () => "u");
  throwing.dispatchEvent(rejection("r"));
  await new Promise((resolve) => setTimeout(resolve, 0));
});
