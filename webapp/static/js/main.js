// The main page: from a pasted playlist to a crate.
import "./report_page_errors.js";
import { mountMatchPage } from "./match/page.js";
import { showUpdateNotice } from "./update_notice.js";

mountMatchPage(document.getElementById("app"));
// Not awaited: the page never waits for the update service.
showUpdateNotice(document.querySelector(".app-header"));
