// The host's plug-in interface: handles, records, the values that cross it,
// hook signatures and the suite tables, slot for slot. Shared by the module and the stand-in host;
// nothing else of either side is visible to the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hx {

using ErrorCode = std::int32_t;
using PluginId = std::int32_t;

// Opaque host handles.
struct ItemOpaque;
struct CompOpaque;
struct LayerOpaque;
struct FootageOpaque;
struct StreamOpaque;
struct MemOpaque;
using ItemH = ItemOpaque*;
using CompH = CompOpaque*;
using LayerH = LayerOpaque*;
using FootageH = FootageOpaque*;
using StreamH = StreamOpaque*;
using MemH = MemOpaque*;

// seconds = value / scale
struct KeyTime {
    std::int32_t value;
    std::uint32_t scale;
};

struct Ratio {
    std::int32_t num;
    std::uint32_t den;
};

struct FloatPoint {
    double x;
    double y;
};

// The stream handle, then a 32-byte value area: a 1-D value fills the first
// double, a 3-D value the first three.
struct StreamValue {
    StreamH stream;
    union {
        double one_d;
        double three_d[3];
        unsigned char raw[32];
    } val;
};
static_assert(sizeof(StreamValue) == 40);

// Values that cross the interface, named once for both sides. Their meaning
// beyond what the module relies on is the host's matter.

// Item.GetType.
inline constexpr std::int16_t kItemTypeComp = 2;
inline constexpr std::int16_t kItemTypeFootage = 4;

// Layer.GetObjectType: a layer that shows its source item, and a camera.
inline constexpr std::int32_t kObjectTypePlain = 0;
inline constexpr std::int32_t kObjectTypeCamera = 1;

// The active window type handed to the update-menu hook; the command is
// offered in these two.
inline constexpr std::int32_t kWindowTypeComposition = 2;
inline constexpr std::int32_t kWindowTypeTimeline = 3;

// Footage.GetSignature: the four characters 'R', 'L', 'A', 'D', most
// significant byte first.
inline constexpr std::uint32_t kFootageSignatureRpf = 0x524C4144;

// Footage.GetPath's `which`: the footage's own files.
inline constexpr std::int32_t kFootagePathMain = 0;

// Layer.SetFlag.
inline constexpr std::uint32_t kLayerFlagCollapse = 0x2000;

// Camera.SetFilmSize's units: the film size measures the frame's width.
inline constexpr std::int32_t kFilmSizeUnitsHorizontal = 1;

// Keyframe.Insert's time mode: times in the composition's time.
inline constexpr std::int32_t kTimeModeComp = 0;

// Stream.OpenLayerStream's stream numbers.
inline constexpr std::int32_t kStreamPosition = 1;
inline constexpr std::int32_t kStreamScale = 2;
inline constexpr std::int32_t kStreamZRotation = 3;
inline constexpr std::int32_t kStreamXRotation = 8;
inline constexpr std::int32_t kStreamYRotation = 9;
inline constexpr std::int32_t kStreamZoom = 11;

// App.SetCursor.
inline constexpr std::int32_t kCursorArrow = 2;
inline constexpr std::int32_t kCursorBusy = 4;

// Register.CommandHook: the priority, and the command number that asks for
// every command.
inline constexpr std::int32_t kHookPriorityDefault = 1;
inline constexpr std::int32_t kCommandHookAllCommands = 0;

// Hooks, as the host calls them.
extern "C" {
using CommandHookFn = ErrorCode (*)(void* plugin_refcon, void* refcon, std::int32_t command,
                                    std::int32_t hook_priority, std::uint32_t options,
                                    unsigned char* handled);
using UpdateMenuHookFn = ErrorCode (*)(void* plugin_refcon, void* refcon,
                                       std::int32_t active_window);
using UnloadHookFn = ErrorCode (*)(void* plugin_refcon);

// A slot the module never calls.
using ReservedFn = ErrorCode (*)();
}

struct BasicSuite {
    ErrorCode (*AcquireSuite)(const char* name, std::int32_t version, const void** table);
    ErrorCode (*ReleaseSuite)(const char* name, std::int32_t version);
};

struct CommandSuite1 {
    ReservedFn reserved0;
    ErrorCode (*AddToMenu)(std::int32_t command, const char* name, std::int32_t menu_id,
                           std::int32_t position);
    ReservedFn reserved2_3[2];
    ErrorCode (*Enable)(std::int32_t command);
};

struct RegisterSuite6 {
    ErrorCode (*CommandHook)(PluginId id, std::int32_t priority, std::int32_t command,
                             CommandHookFn hook, void* refcon);
    ErrorCode (*UpdateMenuHook)(PluginId id, UpdateMenuHookFn hook, void* refcon);
    ErrorCode (*UnloadHook)(PluginId id, UnloadHookFn hook, void* refcon);
};

struct UtilitySuite7 {
    ErrorCode (*ShowMessage)(PluginId id, const char* text);
};

struct ItemSuite7 {
    ReservedFn reserved0;
    ErrorCode (*GetActive)(ItemH* item);
    ReservedFn reserved2_3[2];
    ErrorCode (*GetType)(ItemH item, std::int16_t* type);
    ReservedFn reserved5_13[9];
    ErrorCode (*GetDimensions)(ItemH item, std::int32_t* width, std::int32_t* height);
    ErrorCode (*GetPixelAspect)(ItemH item, Ratio* ratio);
};

struct LayerSuite10 {
    ReservedFn reserved0_1[2];
    ErrorCode (*GetActive)(LayerH* layer);
    ReservedFn reserved3;
    ErrorCode (*GetSourceItem)(LayerH layer, ItemH* item);
    ReservedFn reserved5_10[6];
    ErrorCode (*SetFlag)(LayerH layer, std::uint32_t flag, unsigned char value);
    ReservedFn reserved12_27[16];
    ErrorCode (*GetObjectType)(LayerH layer, std::int32_t* type);
};

struct FootageSuite11 {
    ErrorCode (*FromItem)(ItemH item, FootageH* footage);
    ReservedFn reserved1;
    ErrorCode (*GetFileCount)(FootageH footage, std::int32_t* count, std::int32_t* other);
    ErrorCode (*GetPath)(FootageH footage, std::int32_t index, std::int32_t which, MemH* path);
    ErrorCode (*GetSignature)(FootageH footage, std::uint32_t* signature);
};

struct CompSuite9 {
    ErrorCode (*FromItem)(ItemH item, CompH* comp);
    ErrorCode (*ToItem)(CompH comp, ItemH* item);
    ReservedFn reserved2_5[4];
    ErrorCode (*GetFrameRate)(CompH comp, double* fps);
    ReservedFn reserved7_13[7];
    ErrorCode (*CreateCamera)(const char* name, FloatPoint center, CompH comp, LayerH* layer);
};

struct CameraSuite2 {
    ReservedFn reserved0_3[4];
    ErrorCode (*SetFilmSize)(LayerH layer, std::int32_t units, const double* film_size);
};

struct StreamSuite8 {
    ReservedFn reserved0_2[3];
    ErrorCode (*OpenLayerStream)(PluginId id, LayerH layer, std::int32_t stream, StreamH* out);
    ReservedFn reserved4_6[3];
    ErrorCode (*Dispose)(StreamH stream);
    ReservedFn reserved8_14[7];
    ErrorCode (*SetValue)(PluginId id, StreamH stream, StreamValue* value);
};

struct KeyframeSuite4 {
    ReservedFn reserved0_1[2];
    ErrorCode (*Insert)(StreamH stream, std::int32_t time_mode, const KeyTime* time,
                        std::int32_t* key_index);
    ReservedFn reserved3_4[2];
    ErrorCode (*SetValue)(StreamH stream, std::int32_t key_index, const StreamValue* value);
};

struct MemorySuite1 {
    ReservedFn reserved0;
    ErrorCode (*Free)(MemH mem);
    ErrorCode (*Lock)(MemH mem, void** ptr);
    ErrorCode (*Unlock)(MemH mem);
};

struct AppSuite6 {
    ReservedFn reserved0_3[4];
    ErrorCode (*SetCursor)(std::int32_t cursor);
};

#define HX_SLOT(S, F, N) static_assert(offsetof(S, F) == (N) * sizeof(void*), #S "." #F)
HX_SLOT(CommandSuite1, AddToMenu, 1);
HX_SLOT(CommandSuite1, Enable, 4);
HX_SLOT(RegisterSuite6, UnloadHook, 2);
HX_SLOT(ItemSuite7, GetType, 4);
HX_SLOT(ItemSuite7, GetDimensions, 14);
HX_SLOT(ItemSuite7, GetPixelAspect, 15);
HX_SLOT(LayerSuite10, GetActive, 2);
HX_SLOT(LayerSuite10, GetSourceItem, 4);
HX_SLOT(LayerSuite10, SetFlag, 11);
HX_SLOT(LayerSuite10, GetObjectType, 28);
HX_SLOT(FootageSuite11, GetSignature, 4);
HX_SLOT(CompSuite9, GetFrameRate, 6);
HX_SLOT(CompSuite9, CreateCamera, 14);
HX_SLOT(CameraSuite2, SetFilmSize, 4);
HX_SLOT(StreamSuite8, OpenLayerStream, 3);
HX_SLOT(StreamSuite8, Dispose, 7);
HX_SLOT(StreamSuite8, SetValue, 15);
HX_SLOT(KeyframeSuite4, Insert, 2);
HX_SLOT(KeyframeSuite4, SetValue, 5);
HX_SLOT(MemorySuite1, Lock, 2);
HX_SLOT(AppSuite6, SetCursor, 4);
#undef HX_SLOT

// The one table of suites: type, name, version. Listed in the order in which
// the module releases them.
#define HX_SUITES(X)                            \
    X(LayerSuite10, "HXGP Layer Suite", 10)     \
    X(StreamSuite8, "HXGP Stream Suite", 8)     \
    X(KeyframeSuite4, "HXGP Keyframe Suite", 4) \
    X(CompSuite9, "HXGP Comp Suite", 9)         \
    X(CameraSuite2, "HXGP Camera Suite", 2)     \
    X(RegisterSuite6, "HXGP Register Suite", 6) \
    X(ItemSuite7, "HXGP Item Suite", 7)         \
    X(MemorySuite1, "HXGP Memory Suite", 1)     \
    X(AppSuite6, "PF HX App Suite", 6)          \
    X(CommandSuite1, "HXGP Command Suite", 1)   \
    X(UtilitySuite7, "HXGP Utility Suite", 7)   \
    X(FootageSuite11, "HXGP Footage Suite", 11)

template <class Suite>
struct SuiteName;
#define HX_SUITE_NAME(T, N, V)                      \
    template <>                                     \
    struct SuiteName<T> {                           \
        static constexpr const char* kName = N;     \
        static constexpr std::int32_t kVersion = V; \
    };
HX_SUITES(HX_SUITE_NAME)
#undef HX_SUITE_NAME

// The module's single entry point.
extern "C" {
using EntryFn = ErrorCode (*)(const BasicSuite* basic, std::int32_t major, std::int32_t minor,
                              PluginId id, void** global_refcon);
}
inline constexpr const char* kEntryName = "GPMain_Camlift";

}  // namespace hx
