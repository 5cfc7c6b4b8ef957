// The suite tables: each slot the module calls points at its operation,
// wrapped to record the result in the log; every other slot at a reserved
// function that notes an unexpected call.
#include <cstring>
#include <string>
#include <utility>

#include "operation.h"
#include "suites.h"

namespace standin {

namespace {

struct OpInfo {
    Op op;
    const char* name;
    SuiteId suite;
};

constexpr OpInfo kOps[] = {
    {Op::BasicAcquireSuite, "Basic.AcquireSuite", SuiteId::kNone},
    {Op::BasicReleaseSuite, "Basic.ReleaseSuite", SuiteId::kNone},
    {Op::CommandAddToMenu, "Command.AddToMenu", SuiteId::kCommand},
    {Op::CommandEnable, "Command.Enable", SuiteId::kCommand},
    {Op::CommandReserved, "Command.reserved", SuiteId::kCommand},
    {Op::RegisterCommandHook, "Register.CommandHook", SuiteId::kRegister},
    {Op::RegisterUpdateMenuHook, "Register.UpdateMenuHook", SuiteId::kRegister},
    {Op::RegisterUnloadHook, "Register.UnloadHook", SuiteId::kRegister},
    {Op::UtilityShowMessage, "Utility.ShowMessage", SuiteId::kUtility},
    {Op::ItemGetActive, "Item.GetActive", SuiteId::kItem},
    {Op::ItemGetType, "Item.GetType", SuiteId::kItem},
    {Op::ItemGetDimensions, "Item.GetDimensions", SuiteId::kItem},
    {Op::ItemGetPixelAspect, "Item.GetPixelAspect", SuiteId::kItem},
    {Op::ItemReserved, "Item.reserved", SuiteId::kItem},
    {Op::LayerGetActive, "Layer.GetActive", SuiteId::kLayer},
    {Op::LayerGetSourceItem, "Layer.GetSourceItem", SuiteId::kLayer},
    {Op::LayerSetFlag, "Layer.SetFlag", SuiteId::kLayer},
    {Op::LayerGetObjectType, "Layer.GetObjectType", SuiteId::kLayer},
    {Op::LayerReserved, "Layer.reserved", SuiteId::kLayer},
    {Op::FootageFromItem, "Footage.FromItem", SuiteId::kFootage},
    {Op::FootageGetFileCount, "Footage.GetFileCount", SuiteId::kFootage},
    {Op::FootageGetPath, "Footage.GetPath", SuiteId::kFootage},
    {Op::FootageGetSignature, "Footage.GetSignature", SuiteId::kFootage},
    {Op::FootageReserved, "Footage.reserved", SuiteId::kFootage},
    {Op::CompFromItem, "Comp.FromItem", SuiteId::kComp},
    {Op::CompToItem, "Comp.ToItem", SuiteId::kComp},
    {Op::CompGetFrameRate, "Comp.GetFrameRate", SuiteId::kComp},
    {Op::CompCreateCamera, "Comp.CreateCamera", SuiteId::kComp},
    {Op::CompReserved, "Comp.reserved", SuiteId::kComp},
    {Op::CameraSetFilmSize, "Camera.SetFilmSize", SuiteId::kCamera},
    {Op::CameraReserved, "Camera.reserved", SuiteId::kCamera},
    {Op::StreamOpenLayerStream, "Stream.OpenLayerStream", SuiteId::kStream},
    {Op::StreamDispose, "Stream.Dispose", SuiteId::kStream},
    {Op::StreamSetValue, "Stream.SetValue", SuiteId::kStream},
    {Op::StreamReserved, "Stream.reserved", SuiteId::kStream},
    {Op::KeyframeInsert, "Keyframe.Insert", SuiteId::kKeyframe},
    {Op::KeyframeSetValue, "Keyframe.SetValue", SuiteId::kKeyframe},
    {Op::KeyframeReserved, "Keyframe.reserved", SuiteId::kKeyframe},
    {Op::MemoryFree, "Memory.Free", SuiteId::kMemory},
    {Op::MemoryLock, "Memory.Lock", SuiteId::kMemory},
    {Op::MemoryUnlock, "Memory.Unlock", SuiteId::kMemory},
    {Op::MemoryReserved, "Memory.reserved", SuiteId::kMemory},
    {Op::AppSetCursor, "App.SetCursor", SuiteId::kApp},
    {Op::AppReserved, "App.reserved", SuiteId::kApp},
};
static_assert(sizeof kOps / sizeof kOps[0] == kOpCount);

constexpr bool OpsInEnumOrder() {
    for (std::size_t i = 0; i < kOpCount; ++i)
        if (static_cast<std::size_t>(kOps[i].op) != i) return false;
    return true;
}
static_assert(OpsInEnumOrder(), "kOps must list the operations in the order of Op");

// Records each operation's result in its log entry.
template <auto F>
struct Recorded;
template <class... A, ErrorCode (*F)(A...)>
struct Recorded<F> {
    static ErrorCode Call(A... args) {
        Host::Impl* const h = CurrentImpl();
        const std::size_t at = h != nullptr ? h->calls.size() : 0;
        const ErrorCode result = F(args...);
        if (h != nullptr && h->logging && at < h->calls.size()) h->calls[at].result = result;
        return result;
    }
};
template <auto F>
constexpr auto kLogged = &Recorded<F>::Call;

template <Op kOp, int kSlot>
ErrorCode Reserved() {
    const Entered e = Enter(kOp, [](const Host::Impl&) { return "slot " + std::to_string(kSlot); });
    if (e.h == nullptr) return kErrUnexpectedCall;
    if (e.h->logging) e.h->calls.back().result = kErrUnexpectedCall;
    e.h->Unexpected(kOp, "slot " + std::to_string(kSlot));
    return kErrUnexpectedCall;
}

template <Op kOp, int kFirst, std::size_t N, std::size_t... I>
void FillReserved(hx::ReservedFn (&slots)[N], std::index_sequence<I...>) {
    ((slots[I] = &Reserved<kOp, kFirst + static_cast<int>(I)>), ...);
}
template <Op kOp, int kFirst, std::size_t N>
void FillReserved(hx::ReservedFn (&slots)[N]) {
    FillReserved<kOp, kFirst>(slots, std::make_index_sequence<N>{});
}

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
        s.GetPath = kLogged<&Footage_GetPath>;
        s.GetSignature = kLogged<&Footage_GetSignature>;
    }
    {
        hx::CompSuite9& s = t.comp;
        s.FromItem = kLogged<&Comp_FromItem>;
        s.ToItem = kLogged<&Comp_ToItem>;
        FillReserved<Op::CompReserved, 2>(s.reserved2_5);
        s.GetFrameRate = kLogged<&Comp_GetFrameRate>;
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
        s.OpenLayerStream = kLogged<&Stream_OpenLayerStream>;
        FillReserved<Op::StreamReserved, 4>(s.reserved4_6);
        s.Dispose = kLogged<&Stream_Dispose>;
        FillReserved<Op::StreamReserved, 8>(s.reserved8_14);
        s.SetValue = kLogged<&Stream_SetValue>;
    }
    {
        hx::KeyframeSuite4& s = t.keyframe;
        FillReserved<Op::KeyframeReserved, 0>(s.reserved0_1);
        s.Insert = kLogged<&Keyframe_Insert>;
        FillReserved<Op::KeyframeReserved, 3>(s.reserved3_4);
        s.SetValue = kLogged<&Keyframe_SetValue>;
    }
    {
        hx::MemorySuite1& s = t.memory;
        s.reserved0 = &Reserved<Op::MemoryReserved, 0>;
        s.Free = kLogged<&Memory_Free>;
        s.Lock = kLogged<&Memory_Lock>;
        s.Unlock = kLogged<&Memory_Unlock>;
    }
    {
        hx::AppSuite6& s = t.app;
        FillReserved<Op::AppReserved, 0>(s.reserved0_3);
        s.SetCursor = kLogged<&App_SetCursor>;
    }
    return t;
}

const Tables& AllTables() {
    static const Tables tables = BuildTables();
    return tables;
}

// Name and version come from the interface's one suite table.
template <class S>
SuiteEntry EntryFor(const S& table) {
    return SuiteEntry{hx::SuiteName<S>::kName, hx::SuiteName<S>::kVersion, &table};
}

using SuiteEntries = std::array<SuiteEntry, kSuiteCount>;

// In the order of SuiteId.
SuiteEntries BuildEntries() {
    const Tables& t = AllTables();
    return SuiteEntries{EntryFor(t.layer),  EntryFor(t.stream),    EntryFor(t.keyframe), EntryFor(t.comp),
                        EntryFor(t.camera), EntryFor(t.register_), EntryFor(t.item),     EntryFor(t.memory),
                        EntryFor(t.app),    EntryFor(t.command),   EntryFor(t.utility),  EntryFor(t.footage)};
}

const SuiteEntries& Entries() {
    static const SuiteEntries entries = BuildEntries();
    return entries;
}

const hx::BasicSuite kBasicSuite = {kLogged<&Basic_AcquireSuite>, kLogged<&Basic_ReleaseSuite>};

}  // namespace

const char* OpName(Op op) { return kOps[static_cast<std::size_t>(op)].name; }
constexpr std::array<SuiteId, kOpCount> kSuiteOfOp = [] {
    std::array<SuiteId, kOpCount> suites{};
    for (std::size_t i = 0; i < kOpCount; ++i) suites[i] = kOps[i].suite;
    return suites;
}();

bool FindOp(const std::string& name, Op* op) {
    for (const OpInfo& info : kOps) {
        if (name == info.name) {
            *op = info.op;
            return true;
        }
    }
    return false;
}

const SuiteEntry& Suite(SuiteId id) { return Entries()[static_cast<std::size_t>(id)]; }

SuiteId FindSuite(const char* name, std::int32_t version) {
    const SuiteEntries& entries = Entries();
    for (std::size_t i = 0; i < kSuiteCount; ++i)
        if (entries[i].version == version && std::strcmp(entries[i].name, name) == 0) return static_cast<SuiteId>(i);
    return SuiteId::kNone;
}

bool IsSuiteName(const std::string& name) {
    for (const SuiteEntry& entry : Entries())
        if (name == entry.name) return true;
    return false;
}

const hx::BasicSuite* BasicSuiteTable() { return &kBasicSuite; }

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
