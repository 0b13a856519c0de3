// Search as the DJ types. Each keystroke asks for the answer to the text as
// it now stands, but only one request is in flight at a time: keystrokes that
// arrive meanwhile collapse into a single follow-up request for the newest
// state. An idle search starts at once (no fixed delay is added to a
// keystroke), a fast typist costs the server one search per answer rather
// than one per key, and only the answer to the newest state is ever drawn:
// an answer that a later keystroke made stale is dropped, and so is its
// failure.
//
// latestSearch({fetch, draw, fail}) answers request(state):
//   fetch(state)        a promise of the answer
//   draw(answer, state) called for the newest state's answer only
//   fail(err, state)    called for the newest state's failure only
export function latestSearch({ fetch, draw, fail }) {
  let wanted = 0;        // bumped by every request: the state to draw
  let latest;            // that state
  let queued = false;
  let busy = false;

  async function pump() {
    busy = true;
    while (queued) {
      queued = false;
      const serial = wanted, state = latest;
      try {
        const answer = await fetch(state);
        if (serial === wanted) draw(answer, state);
      } catch (err) {
        if (serial === wanted) fail(err, state);
      }
    }
    busy = false;
  }

  return function request(state) {
    wanted += 1;
    latest = state;
    queued = true;
    if (!busy) pump();
  };
}
