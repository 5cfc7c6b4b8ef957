// The suite tables: each slot the module calls points at its operation,
// wrapped to record the result in the log (the operations called on every
// frame record it on their full path themselves, so their short path has no
// wrapper to pass); every other slot at a reserved function that notes an
// unexpected call.
#include <cstring>
#include <string>
#include <utility>

#include "operation.h"
#include "suites.h"

namespace standin {

namespace {

// The slot number is a template argument, so every reserved slot gets a function of its own and
// the log can tell which one was called.
template <Op kOp, int kSlot>
ErrorCode Reserved() {
    const Entered e = Enter(kOp, [](const Host::Impl&) { return "slot " + std::to_string(kSlot); });
    // Null both when no Host exists and when the call came from a foreign thread. Enter has
    // already reported either case.
    if (e.h == nullptr) return kErrUnexpectedCall;
    // These functions are not wrapped in kLogged, so they write their own result. With logging on,
    // Enter has just appended this call's entry, which makes it the last one.
    if (e.h->logging) e.h->calls.back().result = kErrUnexpectedCall;
    e.h->Unexpected(kOp, "slot " + std::to_string(kSlot));
    return kErrUnexpectedCall;
}

// Expands to one assignment per array element. With kFirst = 2 and N = 2, slots[0] reports itself
// as slot 2 and slots[1] as slot 3.
template <Op kOp, int kFirst, std::size_t N, std::size_t... I>
void FillReserved(hx::ReservedFn (&slots)[N], std::index_sequence<I...>) {
    ((slots[I] = &Reserved<kOp, kFirst + static_cast<int>(I)>), ...);
}
// Deduces N from the array, so only the number of its first slot has to be given by hand.
template <Op kOp, int kFirst, std::size_t N>
void FillReserved(hx::ReservedFn (&slots)[N]) {
    FillReserved<kOp, kFirst>(slots, std::make_index_sequence<N>{});
}

// One table per suite, each value-initialised. A slot that BuildTables does not assign would
// therefore stay null, and a call through it would crash instead of being noted.
struct Tables {
    hx::CommandSuite1 command{};
    hx::RegisterSuite6 register_{};
    hx::UtilitySuite7 utility{};
    hx::ItemSuite7 item{};
    hx::LayerSuite10 layer{};
    hx::FootageSuite11 footage{};
    hx::CompSuite9 comp{};
    hx::CameraSuite2 camera{};
    hx::StreamSuite8 stream{};
    hx::KeyframeSuite4 keyframe{};
    hx::MemorySuite1 memory{};
    hx::AppSuite6 app{};
};

// The number given for a reserved slot is its position in the whole suite table, not in its array.
// When a reserved slot becomes a real operation, the arrays around it and their first numbers must
// change with it, or the log names the wrong slot.
Tables BuildTables() {
    Tables t;
    {
        hx::CommandSuite1& s = t.command;
        s.reserved0 = &Reserved<Op::CommandReserved, 0>;
        s.AddToMenu = kLogged<&Command_AddToMenu>;
        FillReserved<Op::CommandReserved, 2>(s.reserved2_3);
        s.Enable = kLogged<&Command_Enable>;
    }
    {
        hx::RegisterSuite6& s = t.register_;
        s.CommandHook = kLogged<&Register_CommandHook>;
        s.UpdateMenuHook = kLogged<&Register_UpdateMenuHook>;
        s.UnloadHook = kLogged<&Register_UnloadHook>;
    }
    t.utility.ShowMessage = kLogged<&Utility_ShowMessage>;
    {
        hx::ItemSuite7& s = t.item;
        s.reserved0 = &Reserved<Op::ItemReserved, 0>;
        s.GetActive = kLogged<&Item_GetActive>;
        FillReserved<Op::ItemReserved, 2>(s.reserved2_3);
        s.GetType = kLogged<&Item_GetType>;
        FillReserved<Op::ItemReserved, 5>(s.reserved5_13);
        s.GetDimensions = kLogged<&Item_GetDimensions>;
        s.GetPixelAspect = kLogged<&Item_GetPixelAspect>;
    }
    {
        hx::LayerSuite10& s = t.layer;
        FillReserved<Op::LayerReserved, 0>(s.reserved0_1);
        s.GetActive = kLogged<&Layer_GetActive>;
        s.reserved3 = &Reserved<Op::LayerReserved, 3>;
        s.GetSourceItem = kLogged<&Layer_GetSourceItem>;
        FillReserved<Op::LayerReserved, 5>(s.reserved5_10);
        s.SetFlag = kLogged<&Layer_SetFlag>;
        FillReserved<Op::LayerReserved, 12>(s.reserved12_27);
        s.GetObjectType = kLogged<&Layer_GetObjectType>;
    }
    {
        hx::FootageSuite11& s = t.footage;
        s.FromItem = kLogged<&Footage_FromItem>;
        s.reserved1 = &Reserved<Op::FootageReserved, 1>;
        s.GetFileCount = kLogged<&Footage_GetFileCount>;
        s.GetPath = &Footage_GetPath;
        s.GetSignature = kLogged<&Footage_GetSignature>;
    }
    {
        hx::CompSuite9& s = t.comp;
        s.FromItem = kLogged<&Comp_FromItem>;
        s.ToItem = kLogged<&Comp_ToItem>;
        FillReserved<Op::CompReserved, 2>(s.reserved2_5);
        s.GetFrameRate = &Comp_GetFrameRate;
        FillReserved<Op::CompReserved, 7>(s.reserved7_13);
        s.CreateCamera = kLogged<&Comp_CreateCamera>;
    }
    {
        hx::CameraSuite2& s = t.camera;
        FillReserved<Op::CameraReserved, 0>(s.reserved0_3);
        s.SetFilmSize = kLogged<&Camera_SetFilmSize>;
    }
    {
        hx::StreamSuite8& s = t.stream;
        FillReserved<Op::StreamReserved, 0>(s.reserved0_2);
        s.OpenLayerStream = &Stream_OpenLayerStream;
        FillReserved<Op::StreamReserved, 4>(s.reserved4_6);
        s.Dispose = &Stream_Dispose;
        FillReserved<Op::StreamReserved, 8>(s.reserved8_14);
        s.SetValue = kLogged<&Stream_SetValue>;
    }
    {
        hx::KeyframeSuite4& s = t.keyframe;
        FillReserved<Op::KeyframeReserved, 0>(s.reserved0_1);
        s.Insert = &Keyframe_Insert;
        FillReserved<Op::KeyframeReserved, 3>(s.reserved3_4);
        s.SetValue = &Keyframe_SetValue;
    }
    {
        hx::MemorySuite1& s = t.memory;
        s.reserved0 = &Reserved<Op::MemoryReserved, 0>;
        s.Free = &Memory_Free;
        s.Lock = &Memory_Lock;
        s.Unlock = &Memory_Unlock;
    }
    {
        hx::AppSuite6& s = t.app;
        FillReserved<Op::AppReserved, 0>(s.reserved0_3);
        s.SetCursor = kLogged<&App_SetCursor>;
    }
    return t;
}

// Built on first use and kept for the life of the program. The reference matters: the suite
// entries store addresses inside this object, so they must never be built from a copy.
const Tables& AllTables() {
    static const Tables tables = BuildTables();
    return tables;
}

// Name and version come from the interface's one suite table.
template <class S>
SuiteEntry EntryFor(const S& table) {
    // Stores the address of `table`, so the argument has to outlive the entry. The members of the
    // static Tables do.
    return SuiteEntry{hx::SuiteName<S>::kName, hx::SuiteName<S>::kVersion, &table};
}

using SuiteEntries = std::array<SuiteEntry, kSuiteCount>;

// In the order of SuiteId.
SuiteEntries BuildEntries() {
    // Suite() indexes this array by SuiteId and FindSuite() casts an index back to one. Two
    // entries out of order would make a request for one suite yield another's table and held
    // count.
    const Tables& t = AllTables();
    return SuiteEntries{EntryFor(t.layer),  EntryFor(t.stream),    EntryFor(t.keyframe), EntryFor(t.comp),
                        EntryFor(t.camera), EntryFor(t.register_), EntryFor(t.item),     EntryFor(t.memory),
                        EntryFor(t.app),    EntryFor(t.command),   EntryFor(t.utility),  EntryFor(t.footage)};
}

const SuiteEntries& Entries() {
    static const SuiteEntries entries = BuildEntries();
    return entries;
}

// The module reaches the other suites through these two functions. Both are wrapped, so acquiring
// and releasing appear in the log with their results.
const hx::BasicSuite kBasicSuite = {kLogged<&Basic_AcquireSuite>, kLogged<&Basic_ReleaseSuite>};

}  // namespace

// Compares the exact, case-sensitive name with each known operation. `*op` is left untouched when
// nothing matches, so callers must check the result first.
bool FindOp(const std::string& name, Op* op) {
    for (const OpInfo& info : kOps) {
        if (name == info.name) {
            *op = info.op;
            return true;
        }
    }
    return false;
}

// The id must stand for a real suite, since it is used as an index unchecked. Enter tests for
// kNone before it gets this far.
const SuiteEntry& Suite(SuiteId id) { return Entries()[static_cast<std::size_t>(id)]; }

// Name and version must both match exactly; a known name with another version gives kNone. The
// cheap version test comes first, and `name` must not be null.
SuiteId FindSuite(const char* name, std::int32_t version) {
    const SuiteEntries& entries = Entries();
    for (std::size_t i = 0; i < kSuiteCount; ++i)
        if (entries[i].version == version && std::strcmp(entries[i].name, name) == 0) return static_cast<SuiteId>(i);
    return SuiteId::kNone;
}

// Ignores the version, so it tells a misspelt suite name from a known suite asked for in the wrong
// version.
bool IsSuiteName(const std::string& name) {
    for (const SuiteEntry& entry : Entries())
        if (name == entry.name) return true;
    return false;
}

const hx::BasicSuite* BasicSuiteTable() { return &kBasicSuite; }

// Only the three rotations and the zoom hold a single number. Every other stream number, even an
// unknown one, counts as three-dimensional.
int StreamDimensions(std::int32_t stream) {
    switch (stream) {
        case hx::kStreamZRotation:
        case hx::kStreamXRotation:
        case hx::kStreamYRotation:
        case hx::kStreamZoom:
            return 1;
        default:
            return 3;
    }
}

}  // namespace standin
