#include "common/cli.h"

#include <iostream>
#include <system_error>

#include "common/text.h"

namespace camlift_host {

namespace {
bool g_quiet = false;
}  // namespace

void SetQuiet(bool quiet) { g_quiet = quiet; }
bool Quiet() { return g_quiet; }

void Say(const std::string& kind, const std::string& text) {
    if (g_quiet && kind == "notice") return;
    std::cerr << "camlift-host: " << kind << ": " << text << '\n';
}

void Tell(const std::string& text) {
    if (!g_quiet) std::cerr << "camlift-host: " << text << '\n';
}

void CheckSize(int width, int height) {
    if (width <= 0 || height <= 0)
        throw UsageError("non-positive size " + std::to_string(width) + " x " + std::to_string(height) +
                         ": --width and --height must be at least 1");
}

void CheckDirectory(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
        throw UsageError("not a directory: " + name);
}

std::unique_ptr<std::ofstream> OpenOutput(const std::string& name, const char* what) {
    auto out = std::make_unique<std::ofstream>(PathFromUtf8(name), std::ios::binary | std::ios::trunc);
    if (!*out) throw UsageError(std::string("cannot write ") + what + " " + name);
    return out;
}

void WriteText(std::ofstream& out, const std::string& text, const std::string& name) {
    out << text;
    out.close();
    if (!out) throw std::runtime_error("cannot write " + name);
}

}  // namespace camlift_host
