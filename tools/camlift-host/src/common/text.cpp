/*
 * Converts between UTF-8, UTF-16 and filesystem paths, formats numbers and opens files for
 * reading. The two transcoders are the base: the path functions use them where the platform's own
 * path form differs from the one wanted, and the Windows command line comes in through them. Both
 * copy the leading ASCII run in bulk, then decode the rest one character at a time. Invalid input
 * turns into U+FFFD, so converting it back does not restore the original.
 */
#include "common/text.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#    include <windows.h>
#    include <shellapi.h>
#else
#    include <fcntl.h>
#    include <sys/stat.h>
#    include <unistd.h>
#endif

namespace camlift_host {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Writes one to four bytes by the size of `c`, which callers have already cleared of surrogates.
// U+20AC takes the third branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

namespace {

// A leading ASCII run, the whole of most paths, is copied in one pass.
// Through plain pointers: a char store may alias the source's size and data,
// which made the compiler reload them for every unit.
template <typename Out, typename In>
std::size_t CopyAsciiRun(Out& out, const In& text) {
    const auto* const in = text.data();
    const std::size_t size = text.size();
    // A byte of 0x80 or more fails this test whether char is signed or not, since a negative value
    // widens to a huge unsigned one.
    std::size_t n = 0;
    while (n < size && static_cast<std::uint32_t>(in[n]) < 0x80) ++n;
    // This sets the whole content of `out`, so the run must come before anything is appended. The
    // pointer is taken afterwards because resizing may move the buffer.
    out.resize(n);
    auto* const to = out.data();
    for (std::size_t k = 0; k < n; ++k) to[k] = static_cast<typename Out::value_type>(in[k]);
    return n;
}

}  // namespace

std::u16string Utf8ToUtf16(const std::string& text) {
    std::u16string out;
    // Enough for any input: a character takes no more UTF-16 units than it had UTF-8 bytes.
    out.reserve(text.size());
    std::size_t i = CopyAsciiRun(out, text);
    const std::size_t n = text.size();
    while (i < n) {
        const auto b0 = static_cast<unsigned char>(text[i]);
        char32_t c = kReplacement;
        std::size_t len = 1;
        // The smallest value that needs `len` bytes. It exposes overlong forms: C0 AF decodes to
        // 0x2F, below 0x80, and is refused.
        char32_t min = 0;
        if (b0 < 0x80) {
            c = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            len = 2, c = b0 & 0x1F, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            len = 3, c = b0 & 0x0F, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            len = 4, c = b0 & 0x07, min = 0x10000;
        } else {
            len = 0;  // stray continuation byte or invalid lead
        }
        if (len > 1) {
            std::size_t k = 1;
            for (; k < len && i + k < n; ++k) {
                const auto b = static_cast<unsigned char>(text[i + k]);
                if ((b & 0xC0) != 0x80) break;
                c = (c << 6) | (b & 0x3F);
            }
            // A sequence cut short gives one U+FFFD for the bytes that did fit: E2 82 41 yields
            // U+FFFD and then "A". An overlong form, a surrogate or a value past U+10FFFF has k
            // equal to len and is skipped whole. k is at least 1, so the loop advances.
            if (k < len || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
                c = kReplacement;
                len = k;  // resynchronise at the first byte that did not belong
            }
        } else if (len == 0) {
            c = kReplacement;
            len = 1;
        }
        i += len;
        if (c >= 0x10000) {
            // Splits into a surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits give D83D
            // and lower ten DE00.
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = CopyAsciiRun(out, text); i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate counts only with a low one right after it, and the pair uses up two
        // units. Any other surrogate is replaced.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        AppendUtf8(out, c);
    }
    return out;
}

std::filesystem::path PathFromUtf8(const std::string& text) {
#ifdef _WIN32
    // wchar_t is 16 bits on Windows, so units carry over one for one.
    const std::u16string wide = Utf8ToUtf16(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    // The bytes are kept as they are here, valid UTF-8 or not, so any file name can be reached.
    return std::filesystem::path(text);
#endif
}

std::string PathToUtf8(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
    return path.native();
#endif
}

std::u16string PathToUtf16(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& wide = path.native();
    return std::u16string(wide.begin(), wide.end());
#else
    return Utf8ToUtf16(path.native());
#endif
}

std::filesystem::path PathFromUtf16(const std::u16string& text) {
#ifdef _WIN32
    return std::filesystem::path(std::wstring(text.begin(), text.end()));
#else
    return std::filesystem::path(Utf16ToUtf8(text));
#endif
}

std::string ShortestDouble(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no closing NUL; the end comes from result.ptr.
    return std::string(buffer, result.ptr);
}

std::string FixedDouble(double value, int decimals) {
    if (!std::isfinite(value)) return ShortestDouble(value);
    // The largest double has 309 digits before the point, which leaves room for about 200
    // decimals; snprintf cuts off anything longer.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string text = buffer;
    // Drops the sign of a value that rounds to zero: -0.0004 with three decimals gives "0.000",
    // not "-0.000".
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-') text.erase(0, 1);
    return text;
}

std::string HexCode(std::int32_t code) {
    char buffer[16];
    // Negative codes print as their 32-bit pattern: -1 is "0xFFFFFFFF".
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<std::uint32_t>(code));
    return buffer;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argv;
    int count = 0;
    // Reads the process's own command line, not argv; argv serves only if this split fails.
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int k = 0; k < count; ++k) {
            const std::wstring w = wide[k];
            args.push_back(Utf16ToUtf8(std::u16string(w.begin(), w.end())));
        }
        LocalFree(wide);
        return args;
    }
#endif
    for (int k = 0; k < argc; ++k) args.emplace_back(argv[k]);
    return args;
}

std::FILE* OpenForReading(const std::filesystem::path& path) {
#ifdef _WIN32
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    return _wfopen(path.c_str(), L"rb");
#else
    // Opened without waiting, so that a FIFO cannot hold us, and kept only
    // when it is a regular file.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    // Clearing the flags turns O_NONBLOCK off again, so later reads behave as on an ordinary open.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        ::close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return nullptr;
    }
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    std::FILE* file = ::fdopen(fd, "rb");
    if (file == nullptr) ::close(fd);
    return file;
#endif
}

}  // namespace camlift_host
