// The sets workspace page.
import "../report_page_errors.js";
import { mountSetsPage } from "./page.js";

mountSetsPage(document.getElementById("sets"));
