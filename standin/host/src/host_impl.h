// The Host's inner state, shared by the model (host.cpp) and the suite
// functions (suites.cpp).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "standin/host.h"
#include "standin/library_control.h"

namespace standin {

// Every operation the suites offer, reserved slots included, by suite.
#define STANDIN_HOST_OPS(X)                          \
    X(BasicAcquireSuite, "Basic.AcquireSuite")       \
    X(BasicReleaseSuite, "Basic.ReleaseSuite")       \
    X(CommandAddToMenu, "Command.AddToMenu")         \
    X(CommandEnable, "Command.Enable")               \
    X(CommandReserved, "Command.reserved")           \
    X(RegisterCommandHook, "Register.CommandHook")   \
    X(RegisterUpdateMenuHook, "Register.UpdateMenuHook") \
    X(RegisterUnloadHook, "Register.UnloadHook")     \
    X(UtilityShowMessage, "Utility.ShowMessage")     \
    X(ItemGetActive, "Item.GetActive")               \
    X(ItemGetType, "Item.GetType")                   \
    X(ItemGetDimensions, "Item.GetDimensions")       \
    X(ItemGetPixelAspect, "Item.GetPixelAspect")     \
    X(ItemReserved, "Item.reserved")                 \
    X(LayerGetActive, "Layer.GetActive")             \
    X(LayerGetSourceItem, "Layer.GetSourceItem")     \
    X(LayerSetFlag, "Layer.SetFlag")                 \
    X(LayerGetObjectType, "Layer.GetObjectType")     \
    X(LayerReserved, "Layer.reserved")               \
    X(FootageFromItem, "Footage.FromItem")           \
    X(FootageGetFileCount, "Footage.GetFileCount")   \
    X(FootageGetPath, "Footage.GetPath")             \
    X(FootageGetSignature, "Footage.GetSignature")   \
    X(FootageReserved, "Footage.reserved")           \
    X(CompFromItem, "Comp.FromItem")                 \
    X(CompToItem, "Comp.ToItem")                     \
    X(CompGetFrameRate, "Comp.GetFrameRate")         \
    X(CompCreateCamera, "Comp.CreateCamera")         \
    X(CompReserved, "Comp.reserved")                 \
    X(CameraSetFilmSize, "Camera.SetFilmSize")       \
    X(CameraReserved, "Camera.reserved")             \
    X(StreamOpenLayerStream, "Stream.OpenLayerStream") \
    X(StreamDispose, "Stream.Dispose")               \
    X(StreamSetValue, "Stream.SetValue")             \
    X(StreamReserved, "Stream.reserved")             \
    X(KeyframeInsert, "Keyframe.Insert")             \
    X(KeyframeSetValue, "Keyframe.SetValue")         \
    X(KeyframeReserved, "Keyframe.reserved")         \
    X(MemoryFree, "Memory.Free")                     \
    X(MemoryLock, "Memory.Lock")                     \
    X(MemoryUnlock, "Memory.Unlock")                 \
    X(MemoryReserved, "Memory.reserved")             \
    X(AppSetCursor, "App.SetCursor")                 \
    X(AppReserved, "App.reserved")

enum class Op : int {
#define STANDIN_OP_ENUM(E, N) E,
    STANDIN_HOST_OPS(STANDIN_OP_ENUM)
#undef STANDIN_OP_ENUM
    kCount
};
inline constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::kCount);

const char* OpName(Op op);
bool FindOp(const std::string& name, Op* op);

// The suites' function tables, one set for the process.
const void* SuiteTable(const char* name, std::int32_t version);
const hx::BasicSuite* BasicSuiteTable();
bool IsSuiteName(const std::string& name);

struct CompRec;
struct FootageRec;

struct ItemRec {
    int id = 0;
    std::int16_t type = 0;
    std::unique_ptr<CompRec> comp;
    std::unique_ptr<FootageRec> footage;
};

struct LayerRec {
    int id = 0;
    CompRec* comp = nullptr;
    Layer layer;
};

struct CompRec {
    ItemRec* item = nullptr;
    CompDesc desc;
    std::vector<LayerRec*> layers;
};

struct FootageRec {
    ItemRec* item = nullptr;
    FootageDesc desc;
};

struct OpenStream {
    long id = 0;
    LayerRec* layer = nullptr;
    std::int32_t number = 0;
};

struct MemRec {
    long id = 0;
    std::vector<char16_t> text;  // NUL-terminated; never resized, so Lock's pointer stays valid
    int locks = 0;
    // For the leak report, which names the footage and file index.
    const void* footage = nullptr;
    std::int32_t index = 0;
};

struct ArmedFault {
    Fault fault;
    long seen = 0;  // calls of the op since the fault was injected
};

struct Host::Impl {
    Host* self = nullptr;

    // Project.
    std::vector<std::unique_ptr<ItemRec>> items;
    std::vector<std::unique_ptr<LayerRec>> layers;
    std::unordered_map<const void*, ItemRec*> item_by_handle;
    std::unordered_map<const void*, CompRec*> comp_by_handle;
    std::unordered_map<const void*, FootageRec*> footage_by_handle;
    std::unordered_map<const void*, LayerRec*> layer_by_handle;
    ItemRec* active_item = nullptr;
    LayerRec* active_layer = nullptr;

    // Handles that live only between open and dispose / allocation and free.
    long next_stream_id = 0;
    long next_mem_id = 0;
    std::unordered_map<const void*, OpenStream> streams;
    std::unordered_map<const void*, std::unique_ptr<MemRec>> memory;

    // What the module did.
    bool logging = true;
    std::vector<Call> calls;
    std::array<long, kOpCount> counts{};
    std::vector<std::string> alerts;
    std::vector<std::string> reports;
    std::vector<MenuEntry> menu;
    std::vector<std::int32_t> enabled;
    std::vector<std::int32_t> cursors;
    Hooks hooks;
    void* plugin_refcon = nullptr;
    library::ReportSink previous_sink = nullptr;
    void* previous_sink_context = nullptr;

    // Faults.
    std::vector<ArmedFault> faults;  // Inject
    std::map<std::string, std::pair<AcquireFault, ErrorCode>> acquire_faults;
    std::map<std::string, ErrorCode> release_faults;

    // Accounting.
    std::map<std::pair<std::string, std::int32_t>, std::pair<long, long>> suites;  // acquired, released
    Totals totals;
    std::vector<std::string> unexpected;

    // Counts and logs one call, and tells whether a fault makes it fail
    // (0: it runs). `args` is only evaluated when logging is on.
    template <class ArgsFn>
    ErrorCode Begin(Op op, ArgsFn&& args) {
        ++counts[static_cast<std::size_t>(op)];
        if (logging) calls.push_back(Call{OpName(op), args()});
        return faults.empty() ? 0 : FaultFor(op);
    }
    ErrorCode FaultFor(Op op);
    ErrorCode Unexpected(Op op, const std::string& what);

    // A new item of the project, known by its handle; nothing behind it yet.
    ItemRec* NewItem(std::int16_t type);

    // Lookups; null when the handle is unknown.
    ItemRec* FindItem(const void* h) const;
    CompRec* FindComp(const void* h) const;
    FootageRec* FindFootage(const void* h) const;
    LayerRec* FindLayer(const void* h) const;
    OpenStream* FindStream(const void* h);
    MemRec* FindMem(const void* h);

    std::string Name(const void* h) const;
    hx::StreamH NewStreamHandle(long id) const;
    hx::MemH NewMemHandle(long id) const;
};

// The Impl of the current Host, or null.
Host::Impl* CurrentImpl();

// Formatting of call arguments.
std::string Quote(const char* text);
std::string Num(double value);
std::string PtrText(const void* p);

}  // namespace standin
