// Controls of the stand-in maker library that only hosts and tests use; the
// module never includes this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "library/maker_library.h"

namespace standin::library {

// Where Y_TranslateAndReportException sends its report. The default writes
// the text to stderr. Returns the previous sink.
using ReportSink = void (*)(const std::string& text, void* context);
// A null sink puts the default back.
HX_LIB_API ReportSink SetReportSink(ReportSink sink, void* context);
// The context that goes with the current sink (to put a previous sink back).
HX_LIB_API void* ReportSinkContext();

// Code Y_TranslateAndReportException returns for std::bad_alloc, and for any
// other standard exception.
inline constexpr std::int32_t kErrOutOfMemory = 0x5EED10;
inline constexpr std::int32_t kErrStdException = 0x5EED11;

// Makes Y_TranslateAndReportException return this code for every exception,
// 0 included; it still reports. ClearTranslatedCode puts the codes by kind back.
HX_LIB_API void SetTranslatedCode(std::int32_t code);
HX_LIB_API void ClearTranslatedCode();

// Where the library tells of a call that a real library would suffer, such as
// unregistering a string table that is not the registered one. A host sends
// these to its list of unexpected calls; with no sink (null) they are dropped.
// Returns the previous sink.
using MisuseSink = void (*)(const std::string& what, void* context);
HX_LIB_API MisuseSink SetMisuseSink(MisuseSink sink, void* context);
HX_LIB_API void* MisuseSinkContext();

// Codes of the string operations: the result with its NUL does not fit the
// capacity; a null pointer or a capacity below 1.
inline constexpr std::int32_t kErrStringDoesNotFit = 0x5EED20;
inline constexpr std::int32_t kErrStringArgument = 0x5EED21;
// Codes of the string cache: a null table address or table; unregistering a
// table that is not registered.
inline constexpr std::int32_t kErrTableArgument = 0x5EED30;
inline constexpr std::int32_t kErrTableNotRegistered = 0x5EED31;

// Makes the nth call from now of Y_UTF16To8String throw std::runtime_error
// (1 = the next call; 0 disarms).
HX_LIB_API void ThrowFromUtf16ConversionOnCall(int nth);
// Makes the nth call from now of Y_TranslateAndReportException throw
// std::bad_alloc instead of reporting, as a library short of memory might
// (1 = the next call; 0 disarms).
HX_LIB_API void ThrowFromReportOnCall(int nth);

// The module calls the library on the thread its host runs it on, and on no
// other. NoteCommandThread, on the host's thread as it calls into the module,
// marks that thread; until TakeForeignCalls, a library call on any other thread
// is kept as a line of misuse, which TakeForeignCalls hands over.
HX_LIB_API void NoteCommandThread();
HX_LIB_API std::vector<std::string> TakeForeignCalls();

// Calls of each library operation since load (for tests of what the module calls).
struct Counters {
    long register_calls = 0;
    long unregister_calls = 0;
    long lookup_calls = 0;
    long copy_calls = 0;
    long substring_calls = 0;
    long utf16_calls = 0;
    long reports = 0;
    long allocations = 0;         // MemoryRecycler::Allocate
    long recycles = 0;            // MemoryRecycler::Recycle
    long bytes_live = 0;          // allocated minus recycled
    long system_allocations = 0;  // blocks MemoryRecycler took from operator new
};
HX_LIB_API Counters GetCounters();

// The arguments of the last Y_SubString call (copies), for tests of the order.
struct SubStringArgs {
    std::string first, second, third;
    std::int32_t capacity = 0;
};
HX_LIB_API SubStringArgs LastSubStringArgs();

// Makes Y_ZRegisterLStrCache return this value (default 0).
HX_LIB_API void SetRegisterResult(std::int32_t result);
// Makes Y_CopyString and Y_SubString return this nonzero value, or behave normally with 0.
HX_LIB_API void ForceStringFailure(std::int32_t result);

// Whether the table at this address is registered now.
HX_LIB_API bool IsRegistered(StringTable** table);
// Y_ZUnregisterLStrCache of a null address, or of one that is not registered,
// is told to the misuse sink.

// Makes M_Matrix4::Decompose leave d[6..8] as they were, as a library whose
// decomposition has no use for them might (false: write them again).
HX_LIB_API void LeaveShearUnwritten(bool on);

// Shown every matrix that M_Matrix4::Decompose is given (its sixteen values,
// row by row), on the caller's thread, before it is decomposed: a host can
// check what the module keys without reading the frames again. Null stops it.
using DecomposeObserver = void (*)(const double* rows, void* context);
HX_LIB_API void ObserveDecompose(DecomposeObserver observer, void* context);

// The inverse of M_Matrix4::Decompose: M = S·H·R·T on row vectors, with
// S = diag(d3, d4, d5), H = [[1,0,0],[d6,1,0],[d7,d8,1]], R = Z(d11)·Y(d10)·X(d9)
// as documented in matrix.cpp, and translation (d0, d1, d2) in the fourth row.
HX_LIB_API M_Matrix4 ComposeMatrix(const M_Matrix4Decomp& decomp);

}  // namespace standin::library
