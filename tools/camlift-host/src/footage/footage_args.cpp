/*
 * Turns the PATH arguments and the --frames text into footage, read as a frame pattern, a folder
 * or a list of files. The order of the tests decides: a lone name that does not exist may be a
 * pattern, then at least one path must exist, then a lone directory is a folder, and the rest is a
 * list. Special frames are handed back beside the footage, tied to it by index, and mistakes in
 * the arguments throw UsageError.
 */
#include "footage/footage_args.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "common/cli.h"
#include "common/text.h"

namespace camlift_host {

namespace {

// A folder's special frames: those named like frames that are directories
// (gaps, never opened), and the odd entries its listing saw.
std::vector<SpecialFrame> SpecialFramesOf(const Footage& footage) {
    std::vector<SpecialFrame> special = footage.listed ? SpecialFramesOfFolder(*footage.listed, footage.paths)
                                                       : std::vector<SpecialFrame>{};
    if (footage.directories.empty()) return special;
    // The indices point into footage.paths, the numbering that the listing's entries share.
    for (const std::size_t i : footage.directories)
        special.push_back(SpecialFrame{i, PathFromUtf16(footage.paths[i]), "a directory"});
    // The directories were appended after the listing's entries, so the two groups are merged back
    // into frame order.
    std::sort(special.begin(), special.end(),
              [](const SpecialFrame& a, const SpecialFrame& b) { return a.index < b.index; });
    return special;
}

}  // namespace

// `args` must hold at least one path. A folder or pattern replaces `special`, while a list appends
// to it.
Footage FootageFrom(const std::vector<std::string>& args, const std::string& frames, std::vector<SpecialFrame>& special,
                    bool list_all) {
    std::vector<std::filesystem::path> paths;
    for (const std::string& arg : args) paths.push_back(PathFromUtf8(arg));
    std::error_code ec;
    const std::optional<FrameRange> range = frames.empty() ? std::nullopt : std::optional(ParseFrameRange(frames));
    // A name that exists is taken as it is, even when it holds a '#'.
    if (paths.size() == 1 && !std::filesystem::exists(paths[0], ec)) {
        if (const auto pattern = ParseFramePattern(PathToUtf8(paths[0].filename()))) {
            std::filesystem::path dir = paths[0].parent_path();
            // Taken before the "." is filled in, so a pattern without a folder keeps an empty
            // shown name while the search runs in the current directory.
            std::string shown = PathToUtf8(dir);
            if (dir.empty()) dir = ".";
            if (!std::filesystem::is_directory(dir, ec))
                throw UsageError("no such directory: " + PathToUtf8(dir) + ", which the pattern " + args[0] + " names");
            Footage footage = FootageOfFolder(dir, shown, pattern, range, list_all);
            special = SpecialFramesOf(footage);
            return footage;
        }
    }
    // Listed files that are missing leave gaps, but naming nothing that exists is a mistake.
    const bool none_exists = std::all_of(paths.begin(), paths.end(), [&](const std::filesystem::path& p) {
        // Only a definite "not found" counts as missing; a path whose status cannot be read passes
        // on to the later steps.
        return std::filesystem::status(p, ec).type() == std::filesystem::file_type::not_found;
    });
    if (none_exists) {
        std::string names = args[0];
        // Names at most three: five missing paths read "a, b, c and 2 more".
        for (std::size_t i = 1; i < args.size() && i < 3; ++i) names += ", " + args[i];
        if (args.size() > 3) names += " and " + std::to_string(args.size() - 3) + " more";
        throw UsageError("no such file or directory: " + names);
    }
    if (paths.size() == 1 && std::filesystem::is_directory(paths[0], ec)) {
        Footage footage = FootageOfFolder(paths[0], args[0], std::nullopt, range, list_all);
        special = SpecialFramesOf(footage);
        return footage;
    }
    // One status lookup a path serves both tests, and `i` is also the frame's index because
    // FootageOfList gets the paths in this same order.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::filesystem::file_status status = std::filesystem::status(paths[i], ec);
        if (std::filesystem::is_directory(status))
            throw UsageError("a directory must be the only PATH: " + args[i] + " is a directory among " +
                             std::to_string(paths.size()) + " paths");
        if (auto note = SpecialFrameOf(i, paths[i], status)) special.push_back(std::move(*note));
    }
    // Refused after the loop, so a directory among the files is reported first.
    if (range) throw UsageError("--frames takes one folder or one pattern, not a list of files");
    return FootageOfList(paths);
}

}  // namespace camlift_host
