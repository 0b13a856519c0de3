// The setup wizard.
import { h, fill } from "../dom.js";

fill(document.getElementById("wizard"), h("p", { class: "muted", text: "Loading…" }));
