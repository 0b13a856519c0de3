// The program's one logging channel. Modules log through these functions; the
// launcher decides where the lines go (standard error by default, a log file
// when it configures one).
#pragma once

#include <string_view>

namespace velmora::log {

void info(std::string_view message);
void warn(std::string_view message);
void error(std::string_view message);

// Appends every later line to `path` as well, each written through at once:
// "YYYY-MM-DD HH:MM:SS,mmm LEVEL message" (local time; INFO, WARNING, ERROR).
// Not to be called while other threads log.
void add_file(const char* path);

// Writes out whatever the sinks still hold.
void flush();

}  // namespace velmora::log
