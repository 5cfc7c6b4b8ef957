// The stand-in host: the basic suite and the twelve suites over an in-memory
// project, with resource accounting and the host rules; what camlift-host
// runs a module with. Its testing part, the call log and fault injection, is
// TestHost (test_host.h).
//
// Suite tables are plain function pointers, so one Host is "current" at a
// time: constructing a Host makes it current, destroying it clears it. A
// second Host while one is current is refused (std::logic_error). The tables
// and the basic suite are process-wide, so a module that keeps the basic
// suite pointer across Hosts reaches whichever Host is current.
//
// Operation names are "Suite.Operation" ("Footage.GetPath", "Basic.AcquireSuite");
// a reserved slot logs "<Suite>.reserved" with its slot number as argument.
//
// Host rules hold in every test: breaking one is an unexpected call (see
// unexpected()). A call through a suite that is not held at that moment runs
// all the same, as a real host's table stays valid; App.SetCursor(2) needs a
// 4 before it in the same call into the module (Run*); a key (Keyframe.Insert)
// at frame k may come after Footage.GetPath of frames up to k + kPathWindow of
// the same call, and no further (read-ahead); Command.Enable needs a
// command added to the menu; the stand-in library's misuse (unregistering a
// string table that is not the registered one) is listed too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "suites/host_suites.h"

namespace standin {

using hx::ErrorCode;

// Code returned by a reserved slot, and by any operation called while no Host exists.
inline constexpr ErrorCode kErrUnexpectedCall = 0x5EED01;
// Code for an unknown handle, or a handle of the wrong kind.
inline constexpr ErrorCode kErrBadHandle = 0x5EED02;
// Code for a known handle with an argument the host cannot take (a null out
// pointer, a zero time scale, a path index beyond the footage's paths, ...).
inline constexpr ErrorCode kErrBadArgument = 0x5EED03;

// Code for Basic.AcquireSuite of a name and version the host does not offer.
inline constexpr ErrorCode kErrNoSuchSuite = 0x5EED04;

// How many frames ahead of the keys the module may ask for paths.
inline constexpr std::int32_t kPathWindow = 32;

// Object type of the layers that Comp.CreateCamera makes.
using hx::kObjectTypeCamera;

// Values per stream of a camera layer: position (1) and scale (2) have three,
// the rotations (3, 8, 9) and the zoom (11) one; others are taken as three.
// Streams and keyframes keep the first three doubles of the value area as
// given; the call log shows only as many as the stream has.
int StreamDimensions(std::int32_t stream);

// A keyframe's value: the first three doubles of the value area as set
// through Keyframe.SetValue, held in place (a long import keys half a million
// values; a heap block each cost more than the rest of the call). Empty until set.
class KeyframeValue {
public:
    using value_type = double;
    using size_type = std::size_t;
    using const_iterator = const double*;
    using iterator = const double*;

    bool empty() const { return !set_; }
    std::size_t size() const { return set_ ? values_.size() : 0; }
    const double* data() const { return values_.data(); }
    const double* begin() const { return values_.data(); }
    const double* end() const { return values_.data() + size(); }
    double operator[](std::size_t k) const { return values_[k]; }
    double at(std::size_t k) const {
        if (k >= size()) throw std::out_of_range("standin::KeyframeValue::at: index beyond the value");
        return values_[k];
    }
    // Takes three doubles.
    void Set(const double* three) {
        for (std::size_t k = 0; k < values_.size(); ++k) values_[k] = three[k];
        set_ = true;
    }

private:
    std::array<double, 3> values_{};
    bool set_ = false;
};

struct Keyframe {
    hx::KeyTime time;
    KeyframeValue value;  // as set through Keyframe.SetValue (empty until set)
};

struct Stream {
    std::vector<double> value;  // last Stream.SetValue, three doubles (1-D uses [0])
    bool value_set = false;
    std::vector<Keyframe> keyframes;  // sorted by time
};

struct Layer {
    std::int32_t object_type = 0;
    hx::ItemH source = nullptr;
    std::string name;
    bool is_camera = false;
    std::map<std::uint32_t, bool> flags;  // flags set through Layer.SetFlag
    std::optional<double> film_size;
    std::optional<std::int32_t> film_size_units;
    hx::FloatPoint center{};
    std::map<std::int32_t, Stream> streams;  // by stream number
};

struct CompDesc {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    hx::Ratio pixel_aspect{1, 1};
    double frame_rate = 25.0;
};

struct FootageDesc {
    std::vector<std::u16string> paths;  // one per file index
    std::uint32_t signature = hx::kFootageSignatureRpf;
    std::optional<std::int32_t> file_count;  // overrides paths.size() when set
};

// The call log and fault injection are the testing part (test_host.h).
struct Call;
struct Fault;
enum class AcquireFault;

struct MenuEntry {
    std::int32_t command;
    std::string name;
    std::int32_t menu_id;
    std::int32_t position;
};

struct Hooks {
    hx::CommandHookFn command = nullptr;
    std::int32_t command_priority = 0;
    std::int32_t command_number = 0;
    void* command_refcon = nullptr;
    hx::UpdateMenuHookFn update_menu = nullptr;
    void* update_menu_refcon = nullptr;
    hx::UnloadHookFn unload = nullptr;
    void* unload_refcon = nullptr;
    std::vector<hx::PluginId> plugin_ids;  // the id given with each registration, in order
};

// What is still held at a point in time; all zero when nothing leaked.
struct Outstanding {
    int suites = 0;          // acquired and not released, per name+version summed
    int memory_handles = 0;  // allocated and not freed
    int locked_handles = 0;  // locked and not unlocked
    int streams = 0;         // opened and not disposed
    bool clean() const { return suites == 0 && memory_handles == 0 && locked_handles == 0 && streams == 0; }
};
inline bool operator==(const Outstanding& a, const Outstanding& b) {
    return a.suites == b.suites && a.memory_handles == b.memory_handles && a.locked_handles == b.locked_handles &&
           a.streams == b.streams;
}
inline bool operator!=(const Outstanding& a, const Outstanding& b) { return !(a == b); }

// Resource counts since the Host was created.
struct Totals {
    long suites_acquired = 0;
    long suites_released = 0;
    long memory_allocated = 0;
    long memory_locks = 0;
    long memory_unlocks = 0;
    long memory_freed = 0;
    long streams_opened = 0;
    long streams_disposed = 0;
};

class Host {
public:
    Host();
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    static Host* current();

    // The basic suite to hand to the entry.
    const hx::BasicSuite* basic() const;

    // ---- Project model ----
    hx::ItemH AddComposition(const CompDesc& desc = {});
    hx::ItemH AddFootage(const FootageDesc& desc);
    hx::ItemH AddItem(std::int16_t type);  // an item of any other type
    hx::LayerH AddLayer(hx::ItemH comp, hx::ItemH source, std::int32_t object_type = hx::kObjectTypePlain,
                        const std::string& name = "layer");
    void SetActiveItem(hx::ItemH item);     // null: none
    void SetActiveLayer(hx::LayerH layer);  // null: none

    // A composition with one layer whose source is footage of these paths,
    // active item and active layer set. Returns the composition item.
    struct Selection {
        hx::ItemH comp;
        hx::ItemH footage_item;
        hx::LayerH layer;
    };
    Selection AddRpfSelection(const std::vector<std::u16string>& paths, const CompDesc& desc = {});

    // Change the project after creation (throw std::invalid_argument for an
    // item of another kind).
    CompDesc& comp_desc(hx::ItemH comp);
    FootageDesc& footage_desc(hx::ItemH footage);
    Layer& layer(hx::LayerH layer);
    // The handles the suites hand out for an item (Comp.FromItem, Footage.FromItem).
    hx::CompH comp_handle(hx::ItemH comp) const;
    hx::FootageH footage_handle(hx::ItemH footage) const;
    // "item#3", "layer#2", "stream#7", "mem#1", "null", as in the call log.
    std::string HandleName(const void* handle) const;

    // Layers of a composition in creation order (the selected layer included).
    std::vector<hx::LayerH> LayersOf(hx::ItemH comp) const;
    std::vector<hx::LayerH> CameraLayersOf(hx::ItemH comp) const;
    const Layer& layer(hx::LayerH layer) const;  // throws std::invalid_argument if unknown
    hx::ItemH active_item() const;
    hx::LayerH active_layer() const;

    // ---- What the module did ----
    // Called with the index of each path Footage.GetPath hands out (null:
    // none), so that a program around the host can show how far the module is.
    using PathObserver = void (*)(void* context, std::int32_t index);
    void ObservePaths(PathObserver observer, void* context);
    const std::vector<std::string>& reports() const;  // exception reports only (also in alerts)
    const std::vector<std::string>& alerts() const;   // Utility.ShowMessage texts and reported exceptions, in order
    const std::vector<MenuEntry>& menu() const;
    // The number of the one command the module added to the menu, as the
    // module registered it (std::logic_error unless exactly one was added).
    std::int32_t menu_command() const;
    const std::vector<std::int32_t>& enabled_commands() const;  // each Command.Enable, in order
    const std::vector<std::int32_t>& cursors() const;           // each App.SetCursor, in order
    const Hooks& hooks() const;

    // ---- Playing the host ----
    // Calls the module's entry with this Host's basic suite.
    ErrorCode RunEntry(hx::EntryFn entry, hx::PluginId id = kDefaultPluginId, std::int32_t major = 1,
                       std::int32_t minor = 0);
    // Call the registered hooks the way the host does (std::logic_error when
    // none is registered). RunCommand passes this flag pointer as the sixth argument.
    ErrorCode RunUpdateMenu(std::int32_t window_type);
    ErrorCode RunCommand(std::int32_t command, unsigned char* handled);
    ErrorCode RunUnload();
    static constexpr hx::PluginId kDefaultPluginId = 7;

    // ---- Accounting ----
    Outstanding outstanding() const;
    std::string LeakReport() const;  // empty when clean
    int acquisitions() const;        // successful Basic.AcquireSuite calls so far
    // Calls to reserved slots, with unknown handles or bad arguments, through
    // suites not held, that break a host rule, and misuse the stand-in
    // library reports while this Host is current.
    int unexpected_calls() const;
    // One line per unexpected call, saying what was wrong.
    const std::vector<std::string>& unexpected() const;
    Totals totals() const;

    struct Impl;

protected:
    // The testing part, which TestHost makes public (test_host.h).
    const std::vector<Call>& calls() const;
    std::vector<std::string> ops() const;
    void ClearCalls();
    void SetCallLogging(bool on);
    long CallCount(const std::string& op) const;
    void Inject(const Fault& fault);
    void FailAcquire(const std::string& suite_name, AcquireFault kind, ErrorCode code);
    void FailRelease(const std::string& suite_name, ErrorCode code);
    void ClearFaults();

private:
    std::unique_ptr<Impl> impl_;
};

// ---- Module loader ----
// Opens the module binary the way a host does. On Windows: LoadLibrary, the
// "KVRT" 16000 property list, its "8664" entry name, GetProcAddress. On Linux:
// dlopen and dlsym of the entry name. Throws std::runtime_error with a clear
// message when the module cannot be used.
class LoadedModule {
public:
    explicit LoadedModule(const std::string& path);
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    hx::EntryFn entry() const { return entry_; }
    const std::string& entry_name() const { return entry_name_; }

private:
    void* handle_ = nullptr;
    hx::EntryFn entry_ = nullptr;
    std::string entry_name_;
};

// The module binary built beside the running executable (camlift.so / camlift.dll).
std::string DefaultModulePath();

}  // namespace standin
