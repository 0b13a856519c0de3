#include "launcher/alert.h"

#include <cstdio>
#include <string>
#include <windows.h>

namespace velmora::launcher {

namespace {

std::wstring wide(const std::string& text) {
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

}  // namespace

void show_fatal_alert(const Alert& alert) {
    // No owner window; MB_ICONERROR | MB_OK is style 16.
    if (::MessageBoxW(nullptr, wide(alert.message).c_str(), wide(alert.title).c_str(), MB_ICONERROR | MB_OK) == 0)
        std::fprintf(stderr, "[FATAL] %s: %s\n", alert.title.c_str(), alert.message.c_str());
}

}  // namespace velmora::launcher
