#include "output/output_plan.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#    include <io.h>
#    include <windows.h>
#else
#    include <unistd.h>
#endif

#include "common/cli.h"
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

fs::path Absolute(const fs::path& path, const fs::path& cwd) {
    return (path.is_absolute() ? path : cwd / path).lexically_normal();
}

// Names that reach one file when neither exists yet: on Windows names
// differ in case only.
bool SameName(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
    const std::wstring& x = a.native();
    const std::wstring& y = b.native();
    return CompareStringOrdinal(x.data(), static_cast<int>(x.size()), y.data(), static_cast<int>(y.size()), TRUE) ==
           CSTR_EQUAL;
#else
    return a == b;
#endif
}

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    return !ec && same;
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

// All of `bytes`, then the close; errno tells why not.
bool WriteAndClose(int fd, const std::string& bytes) {
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        const std::size_t chunk = std::min<std::size_t>(bytes.size() - done, 1u << 30);
#ifdef _WIN32
        const int n = ::_write(fd, bytes.data() + done, static_cast<unsigned>(chunk));
#else
        const ssize_t n = ::write(fd, bytes.data() + done, chunk);
        if (n < 0 && errno == EINTR) continue;
#endif
        if (n <= 0) {
            if (n == 0) errno = EIO;
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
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

void Remove(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace

OutputPlan::~OutputPlan() {
    for (const Output& o : outputs_)
        if (o.staged) Remove(o.temp);
}

void OutputPlan::Add(const std::string& name, const std::string& option) {
    Output out;
    out.name = name;
    out.option = option;
    const std::string shown = option + " " + name;
    std::error_code ec;
#ifndef _WIN32
    // /dev/stdout, /dev/fd/N and /proc/self/fd/N name an open file, not a
    // place for a new one: written through as they are.
    const std::string absolute = fs::absolute(PathFromUtf8(name), ec).lexically_normal().native();
    if (absolute.rfind("/dev/", 0) == 0 || absolute.rfind("/proc/", 0) == 0) {
        out.target = PathFromUtf8(name);
        out.exists = out.direct = true;
        outputs_.push_back(std::move(out));
        return;
    }
#endif
    out.target = ResolveLinks(PathFromUtf8(name), shown);
    const fs::path folder = FolderOf(out.target);
    const fs::file_status folder_status = fs::status(folder, ec);
    if (folder_status.type() == fs::file_type::not_found)
        throw UsageError("the folder " + PathToUtf8(folder) + " does not exist: " + shown);
    if (!fs::is_directory(folder_status)) throw UsageError("not a folder: " + PathToUtf8(folder) + " of " + shown);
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
    const fs::file_status status = fs::status(out.target, ec);
    out.exists = fs::exists(status);
    if (fs::is_directory(status)) throw UsageError("is a directory: " + shown);
    out.direct = out.exists && !fs::is_regular_file(status);
    const bool device = out.direct && fs::is_character_file(status);
    for (const Output& earlier : outputs_) {
        if (device || (earlier.direct && fs::is_character_file(fs::status(earlier.target, ec)))) continue;
        const bool same = (out.exists && earlier.exists)
                              ? SameFile(out.target, earlier.target)
                              : SameName(fs::absolute(out.target, ec).lexically_normal(),
                                         fs::absolute(earlier.target, ec).lexically_normal());
        if (same)
            throw UsageError(earlier.option + " " + earlier.name + " and " + shown +
                             " are the same file: give each output a name of its own");
    }
    if (out.exists && !out.direct && !force_ && IsReadOnly(out.target))
        throw ReadOnlyTarget(shown + " is read-only: it is left as it is (--force replaces it)");
    outputs_.push_back(std::move(out));
}

void OutputPlan::CheckNotInputs(const std::vector<std::u16string>& inputs, const std::vector<fs::path>& others) const {
    if (outputs_.empty()) return;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    struct Key {
        const Output* output;
        fs::path absolute;
#ifndef _WIN32
        struct stat st;
#endif
    };
    std::vector<Key> keys;
    for (const Output& o : outputs_) {
        if (o.direct) continue;
        Key key{};
        key.output = &o;
        key.absolute = Absolute(o.target, cwd);
#ifndef _WIN32
        if (o.exists && ::stat(o.target.c_str(), &key.st) != 0) continue;
#endif
        keys.push_back(key);
    }
    if (keys.empty()) return;
    auto check = [&](const fs::path& input, const std::string& what) {
        const fs::path absolute = Absolute(input, cwd);
        for (const Key& k : keys) {
            bool same = SameName(absolute, k.absolute);
            if (!same && k.output->exists) {
#ifdef _WIN32
                same = SameName(absolute.filename(), k.absolute.filename()) && SameFile(input, k.output->target);
#else
                struct stat st;
                same = ::stat(input.c_str(), &st) == 0 && st.st_dev == k.st.st_dev && st.st_ino == k.st.st_ino;
#endif
            }
            if (same)
                throw UsageError(k.output->option + " " + k.output->name + " is " + what +
                                 ": an output may not replace an input");
        }
    };
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        check(PathFromUtf16(inputs[i]),
              "frame " + std::to_string(i) + " of the footage (" + Utf16ToUtf8(inputs[i]) + ")");
    }
    for (const fs::path& other : others) check(other, PathToUtf8(other));
}

OutputPlan::Output& OutputPlan::Find(const std::string& name) {
    for (Output& o : outputs_)
        if (o.name == name) return o;
    throw std::logic_error("no output named " + name);
}

void OutputPlan::Stage(const std::string& name, const std::string& bytes) {
    Output& out = Find(name);
    if (out.direct) {
        out.direct_bytes = bytes;
        return;
    }
    if (out.staged) Remove(out.temp);
    out.staged = false;
    // A short name of our own beside the target: the target's name may already
    // be as long as the folder allows.
    static std::mt19937_64 random{std::random_device{}()};
    const fs::path folder = FolderOf(out.target);
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char temp[32];
        std::snprintf(temp, sizeof temp, ".camlift-%08llx.tmp", static_cast<unsigned long long>(random() >> 32));
        out.temp = folder / temp;
        fd = OpenForWriting(out.temp, O_CREAT | O_EXCL);
        if (fd < 0 && errno != EEXIST)
            throw std::runtime_error("cannot write " + name + ": cannot create a file in its folder " +
                                     PathToUtf8(folder) + ": " + Reason(errno));
    }
    if (fd < 0) throw std::runtime_error("cannot write " + name + ": no free temporary name in " + PathToUtf8(folder));
    out.staged = true;
#ifndef _WIN32
    // The new file keeps the mode (and, for root, the owner) of the one it replaces.
    struct stat st;
    if (out.exists && ::stat(out.target.c_str(), &st) == 0) {
        if (::geteuid() == 0 && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        }
        ::fchmod(fd, st.st_mode & 07777);
    }
#endif
    if (!WriteAndClose(fd, bytes)) {
        const int error = errno;
        Remove(out.temp);
        out.staged = false;
        throw std::runtime_error("cannot write " + name + ": " + Reason(error));
    }
}

void OutputPlan::Commit() {
    auto left = [&](std::size_t from, bool direct_too) {
        std::string names;
        for (std::size_t k = from; k < outputs_.size(); ++k) {
            if (outputs_[k].direct && !direct_too) continue;
            names += (names.empty() ? "" : ", ") + outputs_[k].name;
        }
        return names;
    };
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        const Output& o = outputs_[k];
        if (!o.direct) continue;
        // A device or FIFO takes the bytes as they come; it cannot be renamed over.
        const int fd = OpenForWriting(o.target, O_TRUNC);
        if (fd < 0 || !WriteAndClose(fd, o.direct_bytes)) {
            const std::string others = left(0, false);
            throw std::runtime_error("cannot write " + o.name + ": " + Reason(errno) +
                                     (others.empty() ? "" : "; " + others + " left as they were"));
        }
    }
    std::string placed;
    for (std::size_t k = 0; k < outputs_.size(); ++k) {
        Output& o = outputs_[k];
        if (o.direct || !o.staged) continue;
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
        placed += (placed.empty() ? "" : ", ") + o.name;
    }
}

std::string OutputPlan::Names() const {
    std::string names;
    for (const Output& o : outputs_) names += (names.empty() ? "" : ", ") + o.name;
    return names;
}

}  // namespace camlift_host
