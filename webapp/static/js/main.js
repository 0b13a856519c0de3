// The main page: from a pasted playlist to a crate.
import "./report_page_errors.js";
import { mountMatchPage } from "./match/page.js";

mountMatchPage(document.getElementById("app"));
