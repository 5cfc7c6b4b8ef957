#include "output/output_plan.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <mutex>
#include <random>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#    include <io.h>
#    include <windows.h>
#else
#    include <dirent.h>
#    include <unistd.h>
#endif
#ifdef __linux__
#    include <linux/fs.h>
#    include <sys/ioctl.h>
#    include <sys/vfs.h>
#endif

#include "common/cli.h"
#include "common/interrupt.h"
#include "common/text.h"

namespace camlift_host {

namespace fs = std::filesystem;

namespace {

std::string Reason(int error) { return std::strerror(error); }

// The file a name writes to: each symlink followed to what it names, so
// that the link itself stays.
fs::path ResolveLinks(const fs::path& given, const std::string& name) {
    fs::path path = given;
    for (int hops = 0; hops < 40; ++hops) {
        std::error_code ec;
        if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
        const fs::path to = fs::read_symlink(path, ec);
        if (ec) throw UsageError("cannot read the symlink " + PathToUtf8(path) + " of " + name + ": " + ec.message());
        path = to.is_absolute() ? to : path.parent_path() / to;
    }
    throw UsageError("too many levels of symlinks: " + name);
}

fs::path FolderOf(const fs::path& target) {
    const fs::path folder = target.parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

// What a name is, through its symlinks.
struct Probe {
    enum class Type { Missing, Regular, Directory, Character, Fifo, Other } type = Type::Missing;
    const char* other = "";  // Other: "a socket", "a block device"
    FileId id;
    std::uint64_t links = 0;
    bool null_device = false;
};

#ifndef _WIN32
FileId IdOf(const struct stat& st) {
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<FileId> DescriptorId(int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return IdOf(st);
}
#endif

Probe ProbeFile(const fs::path& path) {
    Probe p;
#ifdef _WIN32
    const HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A file that exists but cannot be opened to be looked at.
        std::error_code ec;
        const fs::file_status status = fs::status(path, ec);
        if (fs::is_directory(status)) p.type = Probe::Type::Directory;
        else if (fs::exists(status)) p.type = Probe::Type::Regular;
        return p;
    }
    const DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info{};
    if (type == FILE_TYPE_CHAR) {
        // A device (NUL, CON) has no identity to compare: any output may name it.
        p.type = Probe::Type::Character;
        p.null_device = true;
    } else if (type == FILE_TYPE_PIPE) {
        p.type = Probe::Type::Fifo;
    } else if (GetFileInformationByHandle(h, &info)) {
        p.type = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? Probe::Type::Directory : Probe::Type::Regular;
        p.id = {info.dwVolumeSerialNumber,
                (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
        p.links = info.nNumberOfLinks;
    } else {
        p.type = Probe::Type::Regular;
    }
    CloseHandle(h);
#else
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return p;
    p.id = IdOf(st);
    p.links = static_cast<std::uint64_t>(st.st_nlink);
    if (S_ISREG(st.st_mode)) {
        p.type = Probe::Type::Regular;
    } else if (S_ISDIR(st.st_mode)) {
        p.type = Probe::Type::Directory;
    } else if (S_ISCHR(st.st_mode)) {
        p.type = Probe::Type::Character;
        static const dev_t null_rdev = [] {
            struct stat n;
            return ::stat("/dev/null", &n) == 0 && S_ISCHR(n.st_mode) ? n.st_rdev : static_cast<dev_t>(-1);
        }();
        p.null_device = st.st_rdev == null_rdev;
    } else if (S_ISFIFO(st.st_mode)) {
        p.type = Probe::Type::Fifo;
    } else {
        p.type = Probe::Type::Other;
        p.other = S_ISSOCK(st.st_mode) ? "a socket" : S_ISBLK(st.st_mode) ? "a block device" : "not a regular file";
    }
#endif
    return p;
}

// Whether a folder takes names that differ in case only as one: on Windows
// always; on Linux a case-folding folder or a FAT or exFAT volume.
bool FoldsCase(const fs::path& folder) {
#ifdef _WIN32
    (void)folder;
    return true;
#elif defined(__linux__)
    struct statfs fs_info;
    if (::statfs(folder.c_str(), &fs_info) == 0 &&
        (fs_info.f_type == 0x4d44 /* FAT */ || fs_info.f_type == 0x2011BAB0 /* exFAT */))
        return true;
#    ifdef FS_CASEFOLD_FL
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    int flags = 0;
    const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    ::close(fd);
    return folds;
#    else
    return false;
#    endif
#else
    (void)folder;
    return false;
#endif
}

// Two names of one folder that reach one file.
bool SameName(const fs::path::string_type& a, const fs::path::string_type& b, bool fold) {
    if (a.size() != b.size() && !fold) return false;
#ifdef _WIN32
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                fold ? TRUE : FALSE) == CSTR_EQUAL;
#else
    if (!fold) return a == b;
    // Letters of ASCII only: what a folding volume does past them is its own.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
#endif
}

bool IsReadOnly(const fs::path& target) {
    std::error_code ec;
    const fs::perms perms = fs::status(target, ec).permissions();
    if (ec) return false;
    constexpr fs::perms kWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    if ((perms & kWrite) == fs::perms::none) return true;
#ifndef _WIN32
    return ::access(target.c_str(), W_OK) != 0;
#else
    return false;
#endif
}

int OpenForWriting(const fs::path& path, int flags) {
#ifdef _WIN32
    return ::_wopen(path.c_str(), flags | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
#else
    return ::open(path.c_str(), flags | O_WRONLY | O_CLOEXEC, 0666);
#endif
}

// All of `bytes`; errno tells why not.
bool WriteAll(int fd, std::string_view bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
#ifdef _WIN32
        const int n = ::_write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// All of `bytes`, flushed to disk when `durable`, then the close; errno
// tells why not.
bool WriteAndClose(int fd, std::string_view bytes, bool durable) {
    bool ok = WriteAll(fd, bytes);
    if (ok && durable) {
#ifdef _WIN32
        ok = ::_commit(fd) == 0;  // FlushFileBuffers
#else
        ok = ::fsync(fd) == 0;
#endif
    }
    const int saved = errno;
#ifdef _WIN32
    const bool closed = ::_close(fd) == 0;
#else
    const bool closed = ::close(fd) == 0;
#endif
    if (!ok) errno = saved;
    return ok && closed;
}

// A staged file is written in runs of at least this many bytes.
constexpr std::size_t kWriteRun = 256 * 1024;

// Starts writing `length` bytes of `fd` from `offset` to the disk, without
// waiting; where the system has no such call the flush does it all.
void StartWriteBack(int fd, std::size_t offset, std::size_t length) {
#ifdef __linux__
    ::sync_file_range(fd, static_cast<off64_t>(offset), static_cast<off64_t>(length), SYNC_FILE_RANGE_WRITE);
#else
    (void)fd;
    (void)offset;
    (void)length;
#endif
}

// A folder's entries flushed to disk, so that a rename in it outlives a
// crash; where the system cannot flush a folder this does nothing.
void FlushFolder(const fs::path& folder) {
#ifndef _WIN32
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
#else
    (void)folder;
#endif
}

void Remove(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

OutputPlan::~OutputPlan() {
    for (const Output& o : outputs_) {
        if (!o.staged) continue;
        Remove(o.temp);
        interrupt::ForgetFile(o.temp_slot);
    }
}

void OutputPlan::ReportOnStdout() { report_on_stdout_ = true; }

void OutputPlan::Add(const std::string& name, const std::string& option) {
    Output out;
    out.name = name;
    out.option = option;
    const std::string shown = option + " " + name;
    const fs::path given = PathFromUtf8(name);
    std::error_code ec;
    // What the name is decides how it is written, wherever it lies.
    const Probe probe = ProbeFile(given);
    if (probe.type == Probe::Type::Directory) throw UsageError("is a directory: " + shown);
    if (probe.type == Probe::Type::Other)
        throw UsageError(shown + " is " + probe.other + ": an output must be a file, a character device or a FIFO");
    out.exists = probe.type != Probe::Type::Missing;
    out.id = probe.id;
    out.links = probe.links;
    out.shareable = probe.null_device;
#ifndef _WIN32
    // /dev/stdout, /dev/fd/1 or the file stdout was sent to: written where
    // the stream stands, as the report on stdout would be.
    for (const int fd : {1, 2}) {
        const auto stream = DescriptorId(fd);
        if (out.exists && stream && *stream == out.id) {
            out.kind = Kind::Stream;
            out.stream = fd;
            break;
        }
    }
#endif
    if (out.kind != Kind::Stream && (probe.type == Probe::Type::Character || probe.type == Probe::Type::Fifo))
        out.kind = Kind::Device;
    if (out.kind != Kind::File) {
        out.target = given;
    } else {
        out.target = ResolveLinks(given, shown);
        const fs::path folder = FolderOf(out.target);
        const Probe folder_probe = ProbeFile(folder);
        if (folder_probe.type == Probe::Type::Missing)
            throw UsageError("the folder " + PathToUtf8(folder) + " does not exist: " + shown);
        if (folder_probe.type != Probe::Type::Directory)
            throw UsageError("not a folder: " + PathToUtf8(folder) + " of " + shown);
        out.has_folder = true;
        out.folder = folder_probe.id;
        out.folds_case = FoldsCase(folder);
#ifdef _WIN32
        const std::size_t name_max = 255, name_length = out.target.filename().native().size();
#else
        const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
        const std::size_t name_max = limit > 0 ? static_cast<std::size_t>(limit) : 255;
        const std::size_t name_length = out.target.filename().native().size();
#endif
        // A name the folder cannot hold would fail only when it is put in
        // place, after others are.
        if (name_length > name_max)
            throw UsageError("the name is " + std::to_string(name_length) + " bytes long, more than the " +
                             std::to_string(name_max) + " its folder allows: " + shown);
    }
#ifndef _WIN32
    if (report_on_stdout_ && out.exists && !out.shareable)
        if (const auto stdout_id = DescriptorId(1); stdout_id && *stdout_id == out.id)
            throw UsageError(shown + " is where stdout goes, which takes the report: give the report --output or "
                                     "this output a name of its own");
#endif
    for (const Output& earlier : outputs_) {
        bool same = false;
        if (out.exists && earlier.exists) {
            // The null device takes any number; a file of no known identity
            // is compared with none.
            same = !out.shareable && !earlier.shareable && !(out.id == FileId{}) && out.id == earlier.id;
        } else if (!out.exists && !earlier.exists && out.has_folder && earlier.has_folder) {
            // Neither file is there yet: one folder, and one name in it.
            same = out.folder == earlier.folder &&
                   SameName(out.target.filename().native(), earlier.target.filename().native(), out.folds_case);
        }
        if (same)
            throw UsageError(earlier.option + " " + earlier.name + " and " + shown +
                             " are the same file: give each output a name of its own");
    }
    if (out.exists && out.kind == Kind::File && !force_ && IsReadOnly(out.target))
        throw ReadOnlyTarget(shown + " is read-only: it is left as it is (--force replaces it)");
    outputs_.push_back(std::move(out));
}

void OutputPlan::CheckNotInputs(const std::vector<std::u16string>& inputs, const std::vector<fs::path>& others,
                                [[maybe_unused]] const ListedFolder* listed) const {
    std::vector<const Output*> files;
    bool any_exists = false, hard_linked = false;
    for (const Output& o : outputs_) {
        if (o.kind != Kind::File) continue;
        files.push_back(&o);
        any_exists |= o.exists;
        hard_linked |= o.exists && o.links > 1;
    }
    if (files.empty()) return;

    // What is known of the folder of the inputs being looked at; the inputs of
    // a folder come one after another, so it is worked out once a folder.
    struct Folder {
        std::u16string text;
        bool known = false;
        std::vector<const Output*> outputs;  // those that land in it
        bool folds_case = false;
        std::unordered_set<fs::path::string_type> symlinks;  // its entries that are symlinks
    } folder;
    auto enter = [&](const std::u16string& text) {
        folder.text = text;
        folder.known = true;
        folder.outputs.clear();
        folder.symlinks.clear();
        const fs::path path = text.empty() ? fs::path(".") : PathFromUtf16(text);
        const Probe probe = ProbeFile(path);
        if (probe.type != Probe::Type::Directory) return;
        for (const Output* o : files)
            if (o->has_folder && o->folder == probe.id) {
                folder.outputs.push_back(o);
                folder.folds_case = o->folds_case;
            }
#ifndef _WIN32
        // An input that is a symlink may name an existing output anywhere.
        if (!any_exists || hard_linked) return;
        // The listing knows only the frame names of its folder.
        if (listed != nullptr && ProbeFile(listed->path).id == probe.id) {
            for (const ListedEntry& entry : listed->odd)
                if (entry.type == DT_LNK || entry.type == DT_UNKNOWN) folder.symlinks.emplace(entry.name);
            return;
        }
        if (DIR* stream = ::opendir(path.c_str())) {
            while (const dirent* entry = ::readdir(stream))
                if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) folder.symlinks.emplace(entry->d_name);
            ::closedir(stream);
        }
#endif
    };
    // `what` says what the input is, asked for only when it is an output.
    auto check = [&](const std::u16string& input, const auto& what) {
#ifdef _WIN32
        const std::size_t cut = input.find_last_of(u"/\\");
#else
        const std::size_t cut = input.find_last_of(u'/');
#endif
        const std::u16string_view whole = input;
        const std::u16string_view text = cut == std::u16string::npos ? std::u16string_view()
                                                                     : whole.substr(0, cut == 0 ? 1 : cut);
        if (!folder.known || text != folder.text) enter(std::u16string(text));
        bool same = false;
        if (!folder.outputs.empty() || !folder.symlinks.empty() || hard_linked) {
            const std::u16string name16(cut == std::u16string::npos ? whole : whole.substr(cut + 1));
            const fs::path::string_type name = PathFromUtf16(name16).native();
            for (const Output* o : folder.outputs)
                same |= SameName(name, o->target.filename().native(), folder.folds_case);
            const Output* by_id = nullptr;
            if (!same && (hard_linked || folder.symlinks.count(name) != 0)) {
                const Probe probe = ProbeFile(PathFromUtf16(input));
                if (probe.type != Probe::Type::Missing)
                    for (const Output* o : files)
                        if (o->exists && o->id == probe.id) by_id = o;
                same = by_id != nullptr;
            }
            if (same) {
                const Output* o = by_id;
                if (o == nullptr)
                    for (const Output* f : folder.outputs)
                        if (SameName(name, f->target.filename().native(), folder.folds_case)) o = f;
                throw UsageError(o->option + " " + o->name + " is " + what() + ": an output may not replace an input");
            }
        }
    };
    for (std::size_t i = 0; i < inputs.size(); ++i)
        check(inputs[i],
              [&] { return "frame " + std::to_string(i) + " of the footage (" + Utf16ToUtf8(inputs[i]) + ")"; });
    // The others are no frame names: their folders are listed afresh.
    folder.known = false;
    listed = nullptr;
    for (const fs::path& other : others) check(PathToUtf16(other), [&] { return PathToUtf8(other); });
}

OutputPlan::Output& OutputPlan::Find(const std::string& name) {
    for (Output& o : outputs_)
        if (o.name == name) return o;
    throw std::logic_error("no output named " + name);
}

void OutputPlan::Stage(const std::string& name, const std::string& bytes) {
    Stage(name, [&bytes](const std::function<void(std::string_view)>& put) { put(bytes); });
}

void OutputPlan::Stage(const std::string& name, const Produce& produce) {
    Output& out = Find(name);
    if (out.kind != Kind::File) {
        out.direct_bytes.clear();
        produce([&out](std::string_view piece) { out.direct_bytes += piece; });
        return;
    }
    if (out.staged) {
        Remove(out.temp);
        interrupt::ForgetFile(out.temp_slot);
    }
    out.staged = false;
    // A short name of our own beside the target: the target's name may already
    // be as long as the folder allows.
    // Files may be staged on several threads at once.
    static std::mutex random_mutex;
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path folder = FolderOf(out.target);
    int fd = -1;
    {
        const interrupt::Hold made_and_kept;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            char temp[32];
            unsigned long long draw = 0;
            {
                const std::lock_guard<std::mutex> lock(random_mutex);
                draw = static_cast<unsigned long long>(random() >> 32);
            }
            std::snprintf(temp, sizeof temp, ".camlift-%08llx.tmp", draw);
            out.temp = folder / temp;
            fd = OpenForWriting(out.temp, O_CREAT | O_EXCL);
            if (fd < 0 && errno != EEXIST)
                throw std::runtime_error("cannot write " + name + ": cannot create a file in its folder " +
                                         PathToUtf8(folder) + ": " + Reason(errno));
        }
        if (fd < 0)
            throw std::runtime_error("cannot write " + name + ": no free temporary name in " + PathToUtf8(folder));
        out.staged = true;
        out.temp_slot = interrupt::KeepFile(out.temp);
    }
#ifndef _WIN32
    // The new file keeps the mode (and, for root, the owner) of the one it replaces.
    struct stat st;
    if (out.exists && ::stat(out.target.c_str(), &st) == 0) {
        // Best effort: a file that cannot take the owner keeps the runner's, as any new file does.
        const int owned = ::geteuid() == 0 ? ::fchown(fd, st.st_uid, st.st_gid) : 0;
        (void)owned;
        ::fchmod(fd, st.st_mode & 07777);
    }
#endif
    // What `produce` throws leaves no temporary file behind either.
    int error = 0;
    // Small pieces are gathered into runs: the system takes a long write
    // in well under the time of the same bytes in many short ones.
    std::string run;
    std::size_t written = 0;
    auto write_out = [&](std::string_view bytes, bool more) {
        if (error != 0 || bytes.empty()) return;
        if (!WriteAll(fd, bytes)) {
            error = errno;
            return;
        }
        // The disk takes what is written while the rest is made, so that the
        // flush below waits for little more than the last run.
        if (more) StartWriteBack(fd, written, bytes.size());
        written += bytes.size();
    };
    try {
        produce([&](std::string_view piece) {
            if (run.empty() && piece.size() >= kWriteRun) return write_out(piece, true);
            if (run.empty()) run.reserve(kWriteRun + piece.size());
            run += piece;
            if (run.size() < kWriteRun) return;
            write_out(run, true);
            run.clear();
        });
        write_out(run, false);
    } catch (...) {
        WriteAndClose(fd, {}, false);
        Remove(out.temp);
        interrupt::ForgetFile(out.temp_slot);
        out.staged = false;
        throw;
    }
    // Flushed before the rename: after a crash the target holds the old
    // bytes or the new ones, never a name without its data.
    if (!WriteAndClose(fd, {}, true) && error == 0) error = errno;
    if (error != 0) {
        Remove(out.temp);
        interrupt::ForgetFile(out.temp_slot);
        out.staged = false;
        throw std::runtime_error("cannot write " + name + ": " + Reason(error));
    }
}

void OutputPlan::Commit() {
    auto left = [&](std::size_t from, bool direct_too) {
        std::string names;
        for (std::size_t k = from; k < outputs_.size(); ++k) {
            if (outputs_[k].kind != Kind::File && !direct_too) continue;
            names += (names.empty() ? "" : ", ") + outputs_[k].name;
        }
        return names;
    };
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        const Output& o = outputs_[k];
        if (o.kind == Kind::File) continue;
        bool ok = false;
        if (o.kind == Kind::Stream) {
            ok = WriteAll(o.stream, o.direct_bytes);
        } else {
            // A device or FIFO takes the bytes as they come; it cannot be
            // renamed over, and one that has gone is not made a file.
            const int fd = OpenForWriting(o.target, 0);
            ok = fd >= 0 && WriteAndClose(fd, o.direct_bytes, false);
        }
        if (!ok) {
            const std::string others = left(0, false);
            throw std::runtime_error("cannot write " + o.name + ": " + Reason(errno) +
                                     (others.empty() ? "" : "; " + others + " left as they were"));
        }
    }
    std::string placed;
    std::vector<fs::path> folders;
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (o.kind != Kind::File || !o.staged) continue;
        std::error_code ec;
#ifdef _WIN32
        // Windows will not rename over a read-only file; --force asked for it.
        const bool read_only = o.exists && IsReadOnly(o.target);
        if (read_only) fs::permissions(o.target, fs::perms::owner_write, fs::perm_options::add, ec);
        fs::rename(o.temp, o.target, ec);
        if (!ec && read_only) fs::permissions(o.target, fs::perms::owner_write, fs::perm_options::remove, ec);
#else
        if (::rename(o.temp.c_str(), o.target.c_str()) != 0) ec = std::error_code(errno, std::generic_category());
#endif
        if (ec) {
            const std::string others = left(k + 1, false);
            throw std::runtime_error("cannot put " + o.name + " in place: " + ec.message() +
                                     (placed.empty() ? "" : "; written: " + placed) +
                                     (others.empty() ? "" : "; left as they were: " + others));
        }
        o.staged = false;
        interrupt::ForgetFile(o.temp_slot);
        placed += (placed.empty() ? "" : ", ") + o.name;
        const fs::path folder = FolderOf(o.target);
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    for (const fs::path& folder : folders) FlushFolder(folder);
}

std::string OutputPlan::Names() const {
    std::string names;
    for (const Output& o : outputs_) names += (names.empty() ? "" : ", ") + o.name;
    return names;
}

}  // namespace camlift_host
