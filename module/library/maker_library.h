// The maker's utility and core library operations the module imports.
// Shared by the module and the stand-in library that implements them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>
#include <string>

#if defined(_WIN32)
#    if defined(HX_BUILDING_MAKER_LIBRARY)
#        define HX_LIB_API __declspec(dllexport)
#    else
#        define HX_LIB_API __declspec(dllimport)
#    endif
#else
#    define HX_LIB_API __attribute__((visibility("default")))
#endif

// ---- Localized string cache -------------------------------------------------

// Both records are exchanged with the library: their layout is fixed.
struct StringTableEntry {
    const char* text;  // "key=English text", null in the end entry
    std::int64_t word1;
    std::int64_t word2;
    std::int64_t word3;
};
static_assert(sizeof(StringTableEntry) == 32);

struct StringTable {
    const char* name;
    std::int64_t count;  // the end entry included
    StringTableEntry* entries;
};
static_assert(sizeof(StringTable) == 24);

HX_LIB_API std::int32_t Y_ZRegisterLStrCache(StringTable** table, std::int32_t flags);
HX_LIB_API const char* Y_ZLookupLStrCache(StringTable* table, std::int32_t id, std::int32_t a,
                                          std::int32_t b);
HX_LIB_API std::int32_t Y_ZUnregisterLStrCache(StringTable** table);

// ---- Strings ------------------------------------------------------------------

// Both return 0 when the result, NUL-terminated, fits in `capacity` bytes.
HX_LIB_API std::int32_t Y_CopyString(const char* source, std::int32_t capacity, char* dest);
HX_LIB_API std::int32_t Y_SubString(char* dest, std::int32_t capacity, const char* first,
                                    const char* second, const char* third);
HX_LIB_API std::uint16_t Y_ShortSwap(std::uint16_t value);

// ---- Core allocator -------------------------------------------------------------

namespace tessel::allocator {
class HX_LIB_API MemoryRecycler {
public:
    // Never returns null; throws std::bad_alloc. `granted` receives the usable size.
    static void* Allocate(std::size_t bytes, std::size_t& granted);
    static void Recycle(void* block, std::size_t bytes);
};
}  // namespace tessel::allocator

template <class T>
class STLAllocator {
public:
    using value_type = T;
    STLAllocator() noexcept = default;
    template <class U>
    STLAllocator(const STLAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        std::size_t granted = 0;
        return static_cast<T*>(tessel::allocator::MemoryRecycler::Allocate(n * sizeof(T), granted));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        tessel::allocator::MemoryRecycler::Recycle(p, n * sizeof(T));
    }
    template <class U>
    bool operator==(const STLAllocator<U>&) const noexcept {
        return true;
    }
    template <class U>
    bool operator!=(const STLAllocator<U>&) const noexcept {
        return false;
    }
};

using WideString = std::basic_string<char16_t, std::char_traits<char16_t>, STLAllocator<char16_t>>;
using ByteString = std::basic_string<char, std::char_traits<char>, STLAllocator<char>>;

HX_LIB_API ByteString Y_UTF16To8String(const WideString& text);

// ---- Exceptions -------------------------------------------------------------------

// Reports the exception to the user and returns a nonzero code for it.
HX_LIB_API std::int32_t Y_TranslateAndReportException(const std::exception& error);

// ---- Matrices ---------------------------------------------------------------------

// Indices: 0-2 translation, 3-5 scale, 6-8 shear (xy, xz, yz), 9-11 rotation about x, y, z
// (radians).
struct M_Matrix4Decomp {
    double d[12];
};

// Row-major; row vectors, translation in the fourth row.
class M_Matrix4 {
public:
    double m[4][4];
    HX_LIB_API void Decompose(M_Matrix4Decomp& out) const;
};
static_assert(sizeof(M_Matrix4) == 16 * sizeof(double));
