// A stand-in for an outside web service (the update service, the error
// webhook) on a loopback port: every request is recorded, in order, and gets
// the one canned answer, which a test may change between steps. Usable from
// a test or a before hook alike.
import { createServer } from "node:http";

export async function fakeService({ status = 200, body = "{}" } = {}) {
  const received = [];
  let waiting = null;
  let answer = { status, body };
  const server = createServer((req, res) => {
    let text = "";
    req.on("data", (chunk) => { text += chunk; });
    req.on("end", () => {
      received.push({ method: req.method, path: req.url, headers: req.headers, body: text });
      res.writeHead(answer.status, { "Content-Type": "application/json" });
      res.end(answer.body);
      if (waiting) waiting();
    });
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  // Never what keeps the test process alive; it ends with the process.
  server.unref();
  let taken = 0;
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    received,
    answer(nextStatus, nextBody) { answer = { status: nextStatus, body: typeof nextBody === "string" ? nextBody : JSON.stringify(nextBody) }; },
    // The next request not yet taken, or a failure after 20 seconds without one.
    async next() {
      while (taken >= received.length) {
        await new Promise((resolve, reject) => {
          const timer = setTimeout(() => reject(new Error("the service received nothing")), 20000);
          waiting = () => { clearTimeout(timer); waiting = null; resolve(); };
        });
      }
      return received[taken++];
    },
  };
}
