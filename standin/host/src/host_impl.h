// The Host's inner state, shared by the model (host.cpp) and the suite
// operations (suites_*.cpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "standin/host.h"
#include "standin/test_host.h"
#include "standin/library_control.h"

namespace standin {

// The suites the host offers, in the order of hx::HX_SUITES; kNone for the
// basic suite, which is never acquired.
enum class SuiteId : int {
    kLayer,
    kStream,
    kKeyframe,
    kComp,
    kCamera,
    kRegister,
    kItem,
    kMemory,
    kApp,
    kCommand,
    kUtility,
    kFootage,
    kCount,
    kNone = kCount,
};
inline constexpr std::size_t kSuiteCount = static_cast<std::size_t>(SuiteId::kCount);

// Every operation the suites offer, reserved slots included, by suite.
enum class Op : int {
    BasicAcquireSuite,
    BasicReleaseSuite,
    CommandAddToMenu,
    CommandEnable,
    CommandReserved,
    RegisterCommandHook,
    RegisterUpdateMenuHook,
    RegisterUnloadHook,
    UtilityShowMessage,
    ItemGetActive,
    ItemGetType,
    ItemGetDimensions,
    ItemGetPixelAspect,
    ItemReserved,
    LayerGetActive,
    LayerGetSourceItem,
    LayerSetFlag,
    LayerGetObjectType,
    LayerReserved,
    FootageFromItem,
    FootageGetFileCount,
    FootageGetPath,
    FootageGetSignature,
    FootageReserved,
    CompFromItem,
    CompToItem,
    CompGetFrameRate,
    CompCreateCamera,
    CompReserved,
    CameraSetFilmSize,
    CameraReserved,
    StreamOpenLayerStream,
    StreamDispose,
    StreamSetValue,
    StreamReserved,
    KeyframeInsert,
    KeyframeSetValue,
    KeyframeReserved,
    MemoryFree,
    MemoryLock,
    MemoryUnlock,
    MemoryReserved,
    AppSetCursor,
    AppReserved,
    kCount
};
inline constexpr std::size_t kOpCount = static_cast<std::size_t>(Op::kCount);

// Each operation's name and suite, in the order of Op. In the header, so that
// an operation's suite is known where it is compiled: every call tests it.
struct OpInfo {
    Op op;
    const char* name;
    SuiteId suite;
};

inline constexpr OpInfo kOps[] = {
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

inline const char* OpName(Op op) { return kOps[static_cast<std::size_t>(op)].name; }
constexpr SuiteId SuiteOf(Op op) { return kOps[static_cast<std::size_t>(op)].suite; }
bool FindOp(const std::string& name, Op* op);

// The suites' function tables, one set for the process.
struct SuiteEntry {
    const char* name;
    std::int32_t version;
    const void* table;
};
const SuiteEntry& Suite(SuiteId id);
// The suite of this exact name and version, or kNone.
SuiteId FindSuite(const char* name, std::int32_t version);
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

inline constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

struct OpenStream {
    hx::StreamH handle = nullptr;  // null: a free place in the list
    long id = 0;
    LayerRec* layer = nullptr;
    std::int32_t number = 0;
    // The layer's stream behind the handle: a map node, which stays put while
    // the layer's other streams come and go.
    Stream* target = nullptr;
    std::size_t next_free = kNoPlace;  // while a free place: the next one
};

struct MemRec {
    hx::MemH handle = nullptr;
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

struct SuiteCount {
    long acquired = 0;
    long released = 0;
    long held() const { return acquired - released; }
};

// The handle a lookup found last, and what it found.
template <class Rec>
struct LastFound {
    const void* handle = nullptr;
    Rec* rec = nullptr;
    // The record when `h` is the handle found last, else null.
    Rec* Match(const void* h) const { return h != nullptr && h == handle ? rec : nullptr; }
};

struct Host::Impl {
    // Project.
    std::vector<std::unique_ptr<ItemRec>> items;
    std::vector<std::unique_ptr<LayerRec>> layers;
    std::unordered_map<const void*, ItemRec*> item_by_handle;
    std::unordered_map<const void*, CompRec*> comp_by_handle;
    std::unordered_map<const void*, FootageRec*> footage_by_handle;
    std::unordered_map<const void*, LayerRec*> layer_by_handle;
    mutable LastFound<ItemRec> last_item;
    mutable LastFound<CompRec> last_comp;
    mutable LastFound<FootageRec> last_footage;
    mutable LastFound<LayerRec> last_layer;
    ItemRec* active_item = nullptr;
    LayerRec* active_layer = nullptr;

    // Handles that live only between open and dispose / allocation and free.
    long next_stream_id = 0;
    long next_mem_id = 0;
    // Streams live from open to dispose, a few at a time: a plain list whose
    // places are reused, so opening one moves and allocates nothing once the
    // list has grown. Free places are chained from free_stream.
    std::vector<OpenStream> streams;
    std::size_t free_stream = kNoPlace;
    int open_streams = 0;
    // Path handles live from Footage.GetPath to Memory.Free, one at a time
    // in this module: a plain list, as for streams. A record's text keeps its
    // buffer when the record moves, so a locked pointer stays valid.
    std::vector<MemRec> memory;
    // The text buffer of a freed path handle, for the next one to fill: the
    // module reads a path a frame, and a long import would otherwise allocate
    // and free one each time.
    std::vector<char16_t> spare_text;

    // What the module did.
    bool logging = false;  // TestHost turns it on
    Host::PathObserver path_observer = nullptr;
    void* path_observer_context = nullptr;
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
    library::MisuseSink previous_misuse_sink = nullptr;
    void* previous_misuse_context = nullptr;

    // Faults.
    std::vector<ArmedFault> faults;  // Inject
    std::map<std::string, std::pair<AcquireFault, ErrorCode>> acquire_faults;
    std::map<std::string, ErrorCode> release_faults;

    // Accounting.
    std::array<SuiteCount, kSuiteCount> suites{};
    // One bit per suite held now, while the log is off and no fault is armed;
    // 0 otherwise. A call through a suite whose bit is set has nothing to do
    // but count itself. Kept up to date by Replan.
    std::uint32_t plain_held = 0;
    Totals totals;
    std::vector<std::string> unexpected;

    // The thread the host calls into the module on, for the length of the
    // call: a suite call on any other does nothing but leave a line in
    // `foreign`, which becomes an unexpected call once the module returns.
    std::atomic<bool> in_module_call{false};
    std::thread::id module_thread;
    std::mutex foreign_lock;
    std::vector<std::string> foreign;
    bool OnModuleThread() const {
        return !in_module_call.load(std::memory_order_relaxed) || std::this_thread::get_id() == module_thread;
    }
    void ForeignCall(Op op);

    // Host rules that span calls: a cursor 4 set in this call into the module,
    // and the furthest frame whose path it asked for (-1: none).
    bool busy_cursor_set = false;
    std::int32_t furthest_path = -1;
    // For the look-ahead at Footage.GetPath: the frame whose path was asked
    // last (-1: none), and the first frame that may still be keyed: the one
    // after the last key, moved on past frames the module cannot open.
    std::int32_t last_path = -1;
    std::int64_t frame_in_hand = 0;
    void NoteKey(const OpenStream& open, const hx::KeyTime& time) {
        const std::int64_t frame = KeyFrame(open.layer->comp, time) + 1;
        if (frame > frame_in_hand) frame_in_hand = frame;
    }
    // A key at `time` on a layer of `comp`, for the path window: frame index
    // from the composition's frame rate.
    static std::int64_t KeyFrame(const CompRec* comp, const hx::KeyTime& time);
    bool KeyWithinPathWindow(const OpenStream& open, const hx::KeyTime& time) const {
        return furthest_path < 0 || furthest_path - KeyFrame(open.layer->comp, time) <= kPathWindow;
    }

    ErrorCode FaultFor(Op op);
    // After a change to the log switch, the faults or the suites held.
    void Replan();
    void Unexpected(Op op, const std::string& what);

    // A new item of the project, known by its handle; nothing behind it yet.
    ItemRec* NewItem(std::int16_t type);
    // The one way a layer comes into being, by the project or by Comp.CreateCamera.
    LayerRec* NewLayer(CompRec* comp, std::int32_t object_type, hx::ItemH source, std::string name);
    // Everything the host does around one call into the module.
    void BeginModuleCall();
    void EndModuleCall();

    // Lookups; null when the handle is unknown.
    ItemRec* FindItem(const void* h) const;
    CompRec* FindComp(const void* h) const;
    FootageRec* FindFootage(const void* h) const;
    LayerRec* FindLayer(const void* h) const;
    // The record behind a handle when it is the one found last, else null
    // (and the full lookup decides): the short paths' lookup.
    CompRec* CachedComp(const void* h) const { return last_comp.Match(h); }
    FootageRec* CachedFootage(const void* h) const { return last_footage.Match(h); }
    LayerRec* CachedLayer(const void* h) const { return last_layer.Match(h); }
    OpenStream* FindStream(const void* h);
    const OpenStream* FindStream(const void* h) const;
    // Puts an open stream into a free place, which there must be.
    hx::StreamH PlaceStream(const OpenStream& open) {
        const std::size_t at = free_stream;
        free_stream = streams[at].next_free;
        streams[at] = open;
        ++open_streams;
        return open.handle;
    }
    // Puts an open stream into a free place or a new one.
    hx::StreamH AddStream(const OpenStream& open) {
        if (free_stream != kNoPlace) return PlaceStream(open);
        streams.push_back(open);
        ++open_streams;
        return open.handle;
    }
    // Frees an open stream's place (open points into streams).
    void RemoveStream(OpenStream* open) {
        *open = OpenStream{};
        open->next_free = free_stream;
        free_stream = static_cast<std::size_t>(open - streams.data());
        --open_streams;
    }
    MemRec* FindMem(const void* h);
    // Takes a memory handle out of the list (mem points into memory), keeping
    // the larger of its text buffer and the spare one.
    void RemoveMem(MemRec* mem) {
        if (mem->text.capacity() > spare_text.capacity()) spare_text.swap(mem->text);
        if (mem != &memory.back()) *mem = std::move(memory.back());
        memory.pop_back();
    }

    std::string Name(const void* h) const;
    // Fake handle values: never real addresses (non-canonical on x86-64), and
    // never reused, so a handle used after its dispose or free is caught as unknown.
    static constexpr std::uintptr_t kStreamBase = 0x5157000000000000ull;
    static constexpr std::uintptr_t kMemBase = 0x4D45000000000000ull;
    static hx::StreamH NewStreamHandle(long id) {
        return reinterpret_cast<hx::StreamH>(kStreamBase + static_cast<std::uintptr_t>(id) * 16u);
    }
    static hx::MemH NewMemHandle(long id) {
        return reinterpret_cast<hx::MemH>(kMemBase + static_cast<std::uintptr_t>(id) * 16u);
    }
    // A new memory handle that holds a footage path, NUL-terminated.
    hx::MemH NewPathHandle(const void* footage, std::int32_t index, const std::u16string& text);
};

// Open streams and path handles are a few at a time: a scan, on every call
// through a stream or memory handle.
inline OpenStream* Host::Impl::FindStream(const void* h) {
    if (h == nullptr) return nullptr;  // what a free place holds
    for (OpenStream& open : streams)
        if (open.handle == h) return &open;
    return nullptr;
}
inline const OpenStream* Host::Impl::FindStream(const void* h) const {
    if (h == nullptr) return nullptr;
    for (const OpenStream& open : streams)
        if (open.handle == h) return &open;
    return nullptr;
}
inline MemRec* Host::Impl::FindMem(const void* h) {
    for (MemRec& mem : memory)
        if (mem.handle == h) return &mem;
    return nullptr;
}

// The Impl of the current Host, or null.
extern Host::Impl* gCurrentImpl;
inline Host::Impl* CurrentImpl() { return gCurrentImpl; }

}  // namespace standin
