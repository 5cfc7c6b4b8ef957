/*
 * Prints messages at once or keeps them for Flush, and tracks the exit status. Errors raise the
 * status when they are given, not when they are printed, so failed() is right before Flush.
 */
#include "common/diagnostics.h"

#include <algorithm>

namespace camlift_host {

namespace {

const char* LevelWord(Level level) {
    switch (level) {
        case Level::Notice:
            return "notice";
        case Level::Wrote:
            // No level word: Print then leaves out the word and its colon.
            return nullptr;
        case Level::Warning:
            return "warning";
        case Level::Alert:
            return "alert";
        case Level::Hint:
            return "hint";
        case Level::Error:
            return "error";
    }
    return nullptr;
}

}  // namespace

void Diagnostics::Print(Level level, const std::string& text) const {
    // Tested at printing, so held notices follow the quiet setting in force at Flush.
    if (quiet_ && (level == Level::Notice || level == Level::Wrote)) return;
    out_ << "camlift-host: ";
    if (const char* word = LevelWord(level)) out_ << word << ": ";
    out_ << text << '\n';
}

void Diagnostics::Say(Level level, const std::string& text, int code) {
    if (level == Level::Error) Raise(code);
    Print(level, text);
}

void Diagnostics::Hold(Level level, std::string text, int code) {
    if (level == Level::Error) Raise(code);
    held_.emplace_back(level, std::move(text));
}

void Diagnostics::Fail(std::string text, int code) {
    Raise(code);
    errors_.push_back(std::move(text));
}

// A later 1 does not lower an earlier 2.
void Diagnostics::Raise(int code) { status_ = std::max(status_, code); }

void Diagnostics::Flush() {
    for (const auto& [level, text] : held_) Print(level, text);
    for (const std::string& text : errors_) Print(Level::Error, text);
    held_.clear();
    errors_.clear();
}

void Diagnostics::Abort(const std::string& text, int code) {
    held_.clear();
    errors_.clear();
    // Assigned, not raised: after a 2, aborting with 1 leaves 1.
    status_ = code;
    Print(Level::Error, text);
}

void Diagnostics::Abort(const std::exception& error) {
    // The pointer form gives null for other exceptions instead of throwing.
    const auto* command_error = dynamic_cast<const CommandError*>(&error);
    Abort(error.what(), command_error != nullptr ? command_error->code : kExitFailed);
}

}  // namespace camlift_host
