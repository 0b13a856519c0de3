// HTML templates of the front end: files in the templates folder with
// `{{ name }}` placeholders, re-read whenever a file changes on disk.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmora::webapp {

// The folder holding `templates/` and `static/`: $VELMORA_WEBAPP_DIR when set,
// else the installed share folder beside the executable, else the source tree.
std::filesystem::path webapp_dir();

using TemplateVars = std::map<std::string, std::string>;

// Renders `name` from the templates folder. Every placeholder is replaced by
// its variable HTML-escaped (unknown names by nothing); `app_version` is always
// set. Throws std::runtime_error when the template cannot be read.
std::string render_template(const std::string& name, const TemplateVars& vars);

// Placeholders replaced in `text`, for callers that hold the template already.
std::string substitute(const std::string& text, const TemplateVars& vars);

std::string html_escape(const std::string& text);

}  // namespace velmora::webapp
