/*
 * Reads the heads of a run of frames in a separate process on Windows and brings the facts back
 * through pipes. UseFactsHelper names the program, FactsHelpers says how many helpers a frame
 * count is worth, and ReadFactsInHelper runs one of them from start to exit. RunFactsHelper is the
 * other end: it takes the first index and the paths from standard input and answers on standard
 * output. The parent sends everything and closes its pipe before it reads, and the helper reads to
 * the end before it answers, so the two cannot block each other. On other platforms the functions
 * report no helpers and no success.
 */
#include "analysis/facts_helper.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#ifdef _WIN32
#    ifndef NOMINMAX
#        define NOMINMAX
#    endif
#    include <windows.h>
#endif

#include "analysis/frame_head.h"
#include "common/text.h"

namespace camlift_host {

#ifdef _WIN32
namespace {

// Starting a helper costs about as much as reading 500 frames beside the
// module under wine.
constexpr std::size_t kHelperFrames = 512;
// Reached at 2048 frames; beyond that each helper is worth more than 512.
constexpr std::size_t kMostHelpers = 4;

// An empty path, the state until UseFactsHelper is called, means that no helpers are used.
std::filesystem::path& HelperProgram() {
    static std::filesystem::path program;
    return program;
}

// Closes the handle on every way out.
class Handle {
public:
    Handle() = default;
    // Windows calls report failure as either null or INVALID_HANDLE_VALUE; folding both into null
    // lets one test cover them.
    explicit Handle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
    ~Handle() { Close(); }
    // A copy would close the same handle twice.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // For calls that write a handle through a pointer. What is held gets closed first, or it would
    // leak when overwritten.
    HANDLE* out() {
        Close();
        return &h_;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != nullptr; }
    // Resetting to null makes a second call, or the destructor after an early close, harmless.
    void Close() {
        if (h_ != nullptr) ::CloseHandle(h_);
        h_ = nullptr;
    }

private:
    HANDLE h_ = nullptr;
};

// A write may take fewer bytes than asked, so it goes on from where the last one ended. Counting
// zero bytes as failure keeps the loop from running forever.
bool WriteAll(HANDLE to, const unsigned char* bytes, std::size_t size) {
    while (size > 0) {
        DWORD wrote = 0;
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(size, 1 << 20));
        if (!::WriteFile(to, bytes, piece, &wrote, nullptr) || wrote == 0) return false;
        bytes += wrote;
        size -= wrote;
    }
    return true;
}

// Until the other end closes.
std::string ReadAll(HANDLE from) {
    // A failed read ends the loop just as a closed pipe does, so the text may be cut short;
    // callers have to check what they got.
    std::string text;
    char piece[64 * 1024];
    DWORD got = 0;
    while (::ReadFile(from, piece, sizeof piece, &got, nullptr) && got > 0) text.append(piece, got);
    return text;
}

// Appends the value's bytes in the machine's own order. Copying with memcpy means the position
// need not be aligned.
template <typename T>
void Put(std::vector<unsigned char>& bytes, T value) {
    const std::size_t at = bytes.size();
    bytes.resize(at + sizeof value);
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// Counterpart of Put. It relies on at never passing the end, so the subtraction cannot wrap; when
// too little is left, at and value stay as they were.
template <typename T>
bool Take(const std::string& bytes, std::size_t& at, T& value) {
    if (bytes.size() - at < sizeof value) return false;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    at += sizeof value;
    return true;
}

}  // namespace

void UseFactsHelper(const std::filesystem::path& program) { HelperProgram() = program; }

// Rounds down: 511 frames get no helper, 1300 get two.
std::size_t FactsHelpers(std::size_t frames) {
    return HelperProgram().empty() ? 0 : std::min(kMostHelpers, frames / kHelperFrames);
}

// Reads count paths, the first of which has footage index `first`, and waits until the helper is
// done. On false, facts is untouched, so the caller can still read these frames another way.
bool ReadFactsInHelper(const std::u16string* paths, std::size_t count, std::size_t first, FootageFacts& facts) {
    // Only the helper's ends of the two pipes are handed to it, no other
    // handle this process holds (an output being written, say).
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    Handle paths_read, paths_write, facts_read, facts_write;
    if (!::CreatePipe(paths_read.out(), paths_write.out(), &inherited, 1 << 20) ||
        !::CreatePipe(facts_read.out(), facts_write.out(), &inherited, 0) ||
        !::SetHandleInformation(paths_write.get(), HANDLE_FLAG_INHERIT, 0) ||
        !::SetHandleInformation(facts_read.get(), HANDLE_FLAG_INHERIT, 0))
        return false;
    // This first call is expected to fail; it is made only to learn how many bytes the list needs.
    SIZE_T list_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_bytes(list_size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_bytes.data());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) return false;
    // The attribute list keeps a pointer to this array, so it has to live until the process has
    // been created.
    HANDLE handed[] = {paths_read.get(), facts_write.get()};
    const bool listed = ::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handed, sizeof handed,
                                                    nullptr, nullptr);
    STARTUPINFOEXW start{};
    start.StartupInfo.cb = sizeof start;
    start.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    start.StartupInfo.hStdInput = paths_read.get();
    start.StartupInfo.hStdOutput = facts_write.get();
    start.lpAttributeList = list;
    const std::wstring program = HelperProgram().wstring();
    // CreateProcessW may write into the command line, so it needs a buffer that can be changed.
    std::wstring command = L"\"" + program + L"\" " + std::filesystem::path(kFactsHelperArgument).wstring();
    PROCESS_INFORMATION started{};
    // Suspended until it is in a job that ends it with this process.
    const bool ran = listed && ::CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                                EXTENDED_STARTUPINFO_PRESENT | CREATE_SUSPENDED | DETACHED_PROCESS,
                                                nullptr, nullptr, &start.StartupInfo, &started);
    ::DeleteProcThreadAttributeList(list);
    if (!ran) return false;
    const Handle process(started.hProcess), thread(started.hThread);
    const Handle job(::CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    // The job's only handle is held here, so it closes when this process ends for whatever reason,
    // and the helper ends with it.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job)
        (void)(::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
               ::AssignProcessToJobObject(job.get(), process.get()));
    ::ResumeThread(thread.get());
    // The helper has its own copies of these ends. If this process kept facts_write, ReadAll would
    // never see the pipe close; if it kept paths_read, writing to a helper that had died could
    // block instead of failing.
    paths_read.Close();
    facts_write.Close();

    // The message is a 64-bit first index, then for each path a 32-bit length in UTF-16 units and
    // the units themselves. RunFactsHelper reads the same layout, so the two must change together.
    std::vector<unsigned char> sent;
    Put<std::uint64_t>(sent, first);
    for (std::size_t k = 0; k < count; ++k) {
        Put<std::uint32_t>(sent, static_cast<std::uint32_t>(paths[k].size()));
        const std::size_t at = sent.size();
        sent.resize(at + paths[k].size() * sizeof(char16_t));
        std::memcpy(sent.data() + at, paths[k].data(), paths[k].size() * sizeof(char16_t));
    }
    const bool handed_over = WriteAll(paths_write.get(), sent.data(), sent.size());
    // Tells the helper that the list is complete; until then it goes on reading.
    paths_write.Close();
    const std::string text = handed_over ? ReadAll(facts_read.get()) : std::string();
    // A helper that did not get its whole list is ended, so that the wait below returns.
    if (!handed_over) ::TerminateProcess(process.get(), 1);
    ::WaitForSingleObject(process.get(), INFINITE);
    DWORD status = 1;
    // The exit status is final only after the wait.
    if (!handed_over || !::GetExitCodeProcess(process.get(), &status) || status != 0) return false;
    std::optional<FootageFacts> got = FootageFacts::FromText(text);
    // Catches an answer that parses but does not cover every path sent.
    if (!got || got->frames_read != count) return false;
    facts = std::move(*got);
    return true;
}

// Returns 0 when the answer was written, 1 when writing failed and 2 when the input breaks off in
// the middle of a value or path.
int RunFactsHelper() {
    const std::string bytes = ReadAll(::GetStdHandle(STD_INPUT_HANDLE));
    std::size_t at = 0;
    std::uint64_t first = 0;
    if (!Take(bytes, at, first)) return 2;
    FootageFacts facts;
    for (std::size_t index = first; at < bytes.size(); ++index) {
        std::uint32_t length = 0;
        // Dividing the bytes left, instead of multiplying the length, keeps an oversized length
        // from overflowing the check.
        if (!Take(bytes, at, length) || (bytes.size() - at) / sizeof(char16_t) < length) return 2;
        std::u16string path(length, u'\0');
        std::memcpy(path.data(), bytes.data() + at, length * sizeof(char16_t));
        at += length * sizeof(char16_t);
        // One thread: more would wait on that same lock.
        facts.Add(index, ReadFrameHead(PathFromUtf16(path)));
    }
    const std::string text = facts.Text();
    return WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), reinterpret_cast<const unsigned char*>(text.data()), text.size())
               ? 0
               : 1;
}
#else
void UseFactsHelper(const std::filesystem::path&) {}
std::size_t FactsHelpers(std::size_t) { return 0; }
bool ReadFactsInHelper(const std::u16string*, std::size_t, std::size_t, FootageFacts&) { return false; }
int RunFactsHelper() { return 2; }
#endif

}  // namespace camlift_host
