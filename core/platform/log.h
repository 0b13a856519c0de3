// The program's one logging channel. Modules log through these functions; the
// launcher decides where the lines go (standard error by default, a log file
// when it configures one).
#pragma once

#include <string_view>

namespace velmora::log {

void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

// Sends every later line to `path` as well (date, time, level, message).
void add_file(const char* path);

}  // namespace velmora::log
