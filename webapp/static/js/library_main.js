// The library browser page.
import "./report_page_errors.js";
import { mountLibraryPage } from "./library/page.js";

mountLibraryPage(document.getElementById("library"));
