// The settings page.
import "../report_page_errors.js";
import { mountSettingsPage } from "./page.js";

mountSettingsPage(document.getElementById("settings"));
