// The main page: from a pasted playlist to a crate.
import { mountMatchPage } from "./match/page.js";

mountMatchPage(document.getElementById("app"));
