// What camlift-host tells the user on stderr, besides the progress line: one
// line each, "camlift-host: LEVEL: TEXT", and the exit status that goes with
// it. Every command reports through one of these.
#pragma once

#include <exception>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace camlift_host {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Wrote: a file put in place, said without a level ("camlift-host: wrote ...").
// Alert and Hint: the module's alerts and what camlift-host can tell about them.
enum class Level { Notice, Wrote, Warning, Alert, Hint, Error };

// An error that ends a command with an exit status of its own. Any other
// exception that ends a command gives kExitFailed.
struct CommandError : std::runtime_error {
    CommandError(const std::string& what, int exit_code) : std::runtime_error(what), code(exit_code) {}
    int code;
};

class Diagnostics {
public:
    explicit Diagnostics(std::ostream& out) : out_(out) {}

    // --quiet: no notices and no "wrote" lines; warnings and errors still.
    void SetQuiet(bool quiet) { quiet_ = quiet; }
    bool quiet() const { return quiet_; }

    // Said at once. An error fails the command with `code`.
    void Say(Level level, const std::string& text, int code = kExitFailed);

    // Said by Flush, in the order given: what the stages find while the work
    // runs, said once it is done.
    void Hold(Level level, std::string text, int code = kExitFailed);

    // An error that fails the command, said by Flush after all that Hold keeps.
    void Fail(std::string text, int code = kExitFailed);

    // The command fails with `code` (the highest given wins) for a reason said
    // elsewhere, such as the command-line parser's own message.
    void Raise(int code);

    // Whether anything has failed the command so far.
    bool failed() const { return status_ != kExitOk; }

    // Says what Hold and Fail keep, then forgets it.
    void Flush();

    // The error that ends a command early: what Hold and Fail keep is
    // forgotten, unsaid, and the exit status is `code`.
    void Abort(const std::string& text, int code);
    // The same for the exception that ended it: its message, and the code a
    // CommandError carries (kExitFailed for any other).
    void Abort(const std::exception& error);

    // 0 when nothing failed; otherwise the highest code an error raised.
    int status() const { return status_; }

private:
    void Print(Level level, const std::string& text) const;

    std::ostream& out_;
    bool quiet_ = false;
    int status_ = kExitOk;
    std::vector<std::pair<Level, std::string>> held_;
    std::vector<std::string> errors_;
};

}  // namespace camlift_host
