// The stand-in host: the basic suite and the twelve suites over an in-memory
// project, with a call log, fault injection and resource accounting.
//
// Suite tables are plain function pointers, so one Host is "current" at a
// time: constructing a Host makes it current, destroying it clears it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host_suites.h"

namespace standin {

using hx::ErrorCode;

// Code returned by a reserved slot, and by operations on unknown handles.
inline constexpr ErrorCode kErrUnexpectedCall = 0x5EED01;
inline constexpr ErrorCode kErrBadHandle = 0x5EED02;

struct Call {
    std::string op;    // "Layer.GetActive", "Basic.AcquireSuite", ...
    std::string args;  // arguments as text, e.g. "\"HXGP Utility Suite\", 7"
};

struct Keyframe {
    hx::KeyTime time;
    std::vector<double> value;  // as set through Keyframe.SetValue (empty until set)
};

struct Stream {
    std::vector<double> value;        // last Stream.SetValue, three doubles (1-D uses [0])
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

struct CompSpec {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    hx::Ratio pixel_aspect{1, 1};
    double frame_rate = 25.0;
};

struct FootageSpec {
    std::vector<std::u16string> paths;  // one per file index
    std::uint32_t signature = 0x524C4144;  // 'RLAD'
    std::optional<std::int32_t> file_count;  // overrides paths.size() when set
};

// An injected failure: operation `op` returns `code` on its `nth` call
// (1-based), or on every call when nth is 0.
struct Fault {
    std::string op;
    ErrorCode code;
    int nth = 0;
};

enum class AcquireFault { NonzeroCode, NullTable };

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
    hx::ItemH AddComposition(const CompSpec& spec = {});
    hx::ItemH AddFootage(const FootageSpec& spec);
    hx::ItemH AddItem(std::int16_t type);  // an item of any other type
    hx::LayerH AddLayer(hx::ItemH comp, hx::ItemH source, std::int32_t object_type = 0,
                        const std::string& name = "layer");
    void SetActiveItem(hx::ItemH item);    // null: none
    void SetActiveLayer(hx::LayerH layer);  // null: none

    // A composition with one layer whose source is footage of these paths,
    // active item and active layer set. Returns the composition item.
    struct Selection {
        hx::ItemH comp;
        hx::ItemH footage_item;
        hx::LayerH layer;
    };
    Selection AddRpfSelection(const std::vector<std::u16string>& paths, const CompSpec& spec = {});

    // Layers of a composition in creation order (the selected layer included).
    std::vector<hx::LayerH> LayersOf(hx::ItemH comp) const;
    std::vector<hx::LayerH> CameraLayersOf(hx::ItemH comp) const;
    const Layer& layer(hx::LayerH layer) const;

    // ---- What the module did ----
    const std::vector<Call>& calls() const;
    std::vector<std::string> ops() const;  // calls() names only
    void ClearCalls();
    const std::vector<std::string>& alerts() const;  // Utility.ShowMessage texts and reported exceptions, in order
    void AddAlert(const std::string& text);  // used by the exception reporter
    const std::vector<MenuEntry>& menu() const;
    const std::vector<std::int32_t>& enabled_commands() const;  // each Command.Enable, in order
    const std::vector<std::int32_t>& cursors() const;           // each App.SetCursor, in order
    const Hooks& hooks() const;

    // ---- Faults ----
    void Inject(const Fault& fault);
    void FailAcquire(const std::string& suite_name, AcquireFault kind = AcquireFault::NonzeroCode,
                     ErrorCode code = 1);
    void FailRelease(const std::string& suite_name, ErrorCode code = 1);
    void ClearFaults();

    // ---- Accounting ----
    Outstanding outstanding() const;
    std::string LeakReport() const;  // empty when clean
    int acquisitions() const;        // successful Basic.AcquireSuite calls so far
    int unexpected_calls() const;    // calls to reserved slots or with unknown handles

    struct Impl;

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
