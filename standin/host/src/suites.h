// The operations behind the suite tables, one function per slot that the
// module calls. Each is a plain function over the current Host.
#pragma once

#include "host_impl.h"

namespace standin {

// Sets *table to null before it looks anything up, so once the argument checks pass, a caller that
// gets an error finds null there rather than a stale pointer. A return of 0 does not guarantee a
// table, because a forced fault can pair 0 with null.
ErrorCode Basic_AcquireSuite(const char* name, std::int32_t version, const void** table);
// Pairs with Basic_AcquireSuite by the same name and version. Releasing a suite that is unknown or
// not held breaks a precondition.
ErrorCode Basic_ReleaseSuite(const char* name, std::int32_t version);

// Must come before Command_Enable for the same command number, which looks it up among the entries
// added here.
ErrorCode Command_AddToMenu(std::int32_t command, const char* name, std::int32_t menu_id, std::int32_t position);
ErrorCode Command_Enable(std::int32_t command);

// The host keeps one command hook, so a second registration replaces the hook, priority, command
// number and refcon together.
ErrorCode Register_CommandHook(hx::PluginId id, std::int32_t priority, std::int32_t command, hx::CommandHookFn hook,
                               void* refcon);
ErrorCode Register_UpdateMenuHook(hx::PluginId id, hx::UpdateMenuHookFn hook, void* refcon);
// Shares the list of plug-in ids with the other two registrations, in call order.
ErrorCode Register_UnloadHook(hx::PluginId id, hx::UnloadHookFn hook, void* refcon);

// Shows nothing on screen; the text is appended to the host's alerts.
ErrorCode Utility_ShowMessage(hx::PluginId id, const char* text);

ErrorCode Item_GetActive(hx::ItemH* item);
ErrorCode Item_GetType(hx::ItemH item, std::int16_t* type);
ErrorCode Item_GetDimensions(hx::ItemH item, std::int32_t* width, std::int32_t* height);
ErrorCode Item_GetPixelAspect(hx::ItemH item, hx::Ratio* ratio);

ErrorCode Layer_GetActive(hx::LayerH* layer);
ErrorCode Layer_GetSourceItem(hx::LayerH layer, hx::ItemH* item);
ErrorCode Layer_SetFlag(hx::LayerH layer, std::uint32_t flag, unsigned char value);
ErrorCode Layer_GetObjectType(hx::LayerH layer, std::int32_t* type);

ErrorCode Footage_FromItem(hx::ItemH item, hx::FootageH* footage);
ErrorCode Footage_GetFileCount(hx::FootageH footage, std::int32_t* count, std::int32_t* other);
ErrorCode Footage_GetPath(hx::FootageH footage, std::int32_t index, std::int32_t which, hx::MemH* path);
ErrorCode Footage_GetSignature(hx::FootageH footage, std::uint32_t* signature);

ErrorCode Comp_FromItem(hx::ItemH item, hx::CompH* comp);
ErrorCode Comp_ToItem(hx::CompH comp, hx::ItemH* item);
ErrorCode Comp_GetFrameRate(hx::CompH comp, double* fps);
ErrorCode Comp_CreateCamera(const char* name, hx::FloatPoint center, hx::CompH comp, hx::LayerH* layer);

ErrorCode Camera_SetFilmSize(hx::LayerH layer, std::int32_t units, const double* film_size);

ErrorCode Stream_OpenLayerStream(hx::PluginId id, hx::LayerH layer, std::int32_t stream, hx::StreamH* out);
ErrorCode Stream_Dispose(hx::StreamH stream);
ErrorCode Stream_SetValue(hx::PluginId id, hx::StreamH stream, hx::StreamValue* value);

ErrorCode Keyframe_Insert(hx::StreamH stream, std::int32_t time_mode, const hx::KeyTime* time, std::int32_t* key_index);
ErrorCode Keyframe_SetValue(hx::StreamH stream, std::int32_t key_index, const hx::StreamValue* value);

ErrorCode Memory_Free(hx::MemH mem);
ErrorCode Memory_Lock(hx::MemH mem, void** ptr);
ErrorCode Memory_Unlock(hx::MemH mem);

// Appends the cursor to the host's list and checks that the arrow follows the busy cursor.
ErrorCode App_SetCursor(std::int32_t cursor);

}  // namespace standin
