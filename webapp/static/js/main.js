// The main page: from a pasted playlist to a crate.
import { h, fill } from "./dom.js";

fill(document.getElementById("app"), h("p", { class: "muted", text: "Loading…" }));
