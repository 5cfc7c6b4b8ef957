/*
 * Runs a child process with its stdout and stderr sent to two files in the scratch folder, waits
 * for it to end, then reads both files back. Files rather than pipes mean the child cannot stall
 * on a full pipe while the parent waits. The file names are fixed, so runs that overlap in time
 * need separate scratch folders. Text is UTF-8 at the interface; the Windows branch converts it to
 * UTF-16 and joins the arguments into one quoted command line, while the POSIX branch passes them
 * on unchanged.
 */
#include "process.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#ifdef _WIN32
#    include <windows.h>
#else
#    include <fcntl.h>
#    include <sys/wait.h>
#    include <unistd.h>
#endif

namespace tools_test {

namespace {

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

#ifdef _WIN32
// The first call measures, the second fills. Empty text returns early because the API treats a
// length of zero as an error.
std::wstring Wide(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
    return out;
}

std::string Narrow(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                      nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

// Quoting that CommandLineToArgvW and the C runtime read back as given.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
    // Backslashes are literal when no quote follows, so such an argument goes in as it is. An
    // empty one needs the quotes, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    for (std::size_t i = 0;; ++i) {
        std::size_t slashes = 0;
        while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
        if (i == arg.size()) {
            line.append(slashes * 2, L'\\');
            break;
        }
        if (arg[i] == L'"') {
            // Doubles the backslashes and adds one to escape the quote itself: a\"b becomes
            // a\\\"b.
            line.append(slashes * 2 + 1, L'\\');
        } else {
            line.append(slashes, L'\\');
        }
        line += arg[i];
    }
    line += L'"';
}

HANDLE OpenCapture(const std::filesystem::path& path) {
    // TRUE makes the handle inheritable, which the child needs in order to write to it.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + PathText(path));
    return h;
}
#endif

}  // namespace

std::filesystem::path U8Path(const std::string& text) {
#ifdef _WIN32
    return std::filesystem::path(Wide(text));
#else
    return std::filesystem::path(text);
#endif
}

std::string PathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return Narrow(path.native());
#else
    return path.native();
#endif
}

std::filesystem::path ExecutableDir() {
#ifdef _WIN32
    std::wstring buffer(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    // Cuts off the unused zeros, which would otherwise become part of the path.
    buffer.resize(n);
    return std::filesystem::path(buffer).parent_path();
#else
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
#endif
}

Result RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const std::filesystem::path& scratch, const std::filesystem::path& cwd,
                  const std::function<void(long pid)>& while_running) {
    const std::filesystem::path out_file = scratch / "stdout.txt";
    const std::filesystem::path err_file = scratch / "stderr.txt";
    Result result;
#ifdef _WIN32
    std::wstring line;
    AppendQuoted(line, program.native());
    for (const std::string& arg : args) {
        line += L' ';
        AppendQuoted(line, Wide(arg));
    }
    HANDLE out = OpenCapture(out_file);
    HANDLE err = OpenCapture(err_file);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
    // The child holds its own inherited handles by now. Closing before the check below releases
    // these on failure too.
    CloseHandle(out);
    CloseHandle(err);
    (void)while_running;
    if (!started) throw std::runtime_error("cannot start " + PathText(program));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    result.exit_code = static_cast<int>(code);
#else
    std::vector<std::string> argv_text{program.native()};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // The pointers refer into argv_text, so it must be complete before this loop and stay
    // unchanged until execv.
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        const int o = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
        execv(argv[0], argv.data());
        // Reached when execv fails. _exit skips the exit handlers and stream buffers copied from
        // the parent, and a program that cannot start shows up as exit code 127 here, where the
        // Windows branch throws.
        _exit(127);
    }
    // The child has not been waited for yet, so its id cannot have been reused, though it may not
    // have reached execv.
    if (while_running) while_running(static_cast<long>(pid));
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way shells do it: SIGKILL, 9, gives 137.
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
    result.out = ReadAll(out_file);
    result.err = ReadAll(err_file);
    return result;
}

}  // namespace tools_test
