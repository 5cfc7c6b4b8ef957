#include "command/import.h"

#include <exception>

#include "camera/camera_layer.h"
#include "plugin/globals.h"
#include "camera/keyframes.h"
#include "command/read_ahead.h"
#include "rpf/rpf_reader.h"
#include "command/selection.h"

void ReadPathHandle(const hx::MemorySuite1& memory, hx::MemH handle, WideString& path) {
    void* text = nullptr;
    const ErrorCode locked = memory.Lock(handle, &text);
    if (locked != 0) {
        // The handle is ours to free even when it cannot be locked.
        memory.Free(handle);
        throw locked;
    }
    try {
        if (text != nullptr) path.assign(static_cast<const char16_t*>(text));
        else path.clear();
    } catch (...) {
        memory.Unlock(handle);
        memory.Free(handle);
        throw;
    }
    memory.Unlock(handle);
    Check(memory.Free(handle));
}

namespace {

// Asks the footage for frame i's path and hands it to the readers. Runs on
// the command's thread: host calls and the library's conversion stay there.
void SubmitPath(SuiteCache& cache, hx::FootageH footage, std::int32_t i, WideString& wide_path,
                ByteString& utf8_path, ReadAhead& readers) {
    // The Memory suite comes first: a path handle that could not be freed
    // for want of it would be lost.
    const hx::MemorySuite1& memory = cache.MemorySuite1();
    hx::MemH handle = nullptr;
    Check(cache.FootageSuite11().GetPath(footage, i, hx::kFootagePathMain, &handle));
    ReadPathHandle(memory, handle, wide_path);
    utf8_path = Y_UTF16To8String(wide_path);
    // The readers get a copy in the standard library's own allocator.
#if defined(_WIN32)
    readers.Submit(wide_path.data(), wide_path.size());
#else
    readers.Submit(utf8_path.data(), utf8_path.size());
#endif
}

}  // namespace

void ImportRpfCamera(SuiteCache& cache, hx::CompH comp, hx::FootageH footage) {
    hx::LayerH camera = nullptr;
    ErrorCode pending = 0;
    const hx::AppSuite6* app = nullptr;
    try {
        app = &cache.AppSuite6();
        Check(app->SetCursor(hx::kCursorBusy));
        std::int32_t count = 0;
        Check(cache.FootageSuite11().GetFileCount(footage, &count, nullptr));
        const ReadAheadPlan plan = PlanReadAhead(count);
        WideString wide_path;
        ByteString utf8_path;
        // Joined on every way out of this block, before the cursor goes back.
        ReadAhead readers(plan.readers, plan.window, plan.slow_frame_us);
        // Paths are asked for up to the window ahead of the frame being keyed.
        // A path that fails is thrown when the loop reaches its frame, so the
        // frames before it are keyed first, and one after a refused frame
        // never shows.
        std::int32_t asked = 0;
        std::exception_ptr path_failure;
        for (std::int32_t i = 0; i < count; ++i) {
            while (!path_failure && asked < count && asked - i <= plan.window) {
                try {
                    SubmitPath(cache, footage, asked, wide_path, utf8_path, readers);
                    ++asked;
                } catch (...) {
                    path_failure = std::current_exception();
                }
            }
            if (i == asked) std::rethrow_exception(path_failure);
            const FrameResult frame = readers.Take();
            // A frame that cannot be opened leaves a gap, without a message.
            if (!frame.opened) continue;
            Check(ReportRefusal(cache, frame.refusal));
            // The layer is made at the first frame read, which is frame 0 unless
            // that file could not be opened.
            const bool first = camera == nullptr;
            if (first) CreateCameraLayer(cache, comp, camera);
            KeyCameraFrame(cache, comp, camera, i, frame.matrix, first);
        }
    } catch (ErrorCode code) {
        pending = code;
    } catch (const std::exception& error) {
        pending = Y_TranslateAndReportException(error);
    }
    // Without the App suite no cursor was set; asking for it again would
    // report the missing suite a second time.
    if (app != nullptr) app->SetCursor(hx::kCursorArrow);
    if (pending != 0) throw pending;
}

extern "C" ErrorCode OnCommand(void* /*plugin_refcon*/, void* /*refcon*/, std::int32_t command,
                               std::int32_t /*hook_priority*/, std::uint32_t /*options*/,
                               unsigned char* handled) {
    if (command != kCommandNumber) return 0;
    ErrorCode code = 0;
    bool completed = false;
    try {
        hx::CompH comp = nullptr;
        hx::FootageH footage = nullptr;
        bool ok = false;
        FindRpfSelection(comp, footage, ok);
        if (!ok) return 0;
        SuiteCache cache(gBasicSuite);
        cache.UtilitySuite7();
        ImportRpfCamera(cache, comp, footage);
        completed = true;
    } catch (ErrorCode error) {
        code = error;
    } catch (const std::exception& error) {
        code = Y_TranslateAndReportException(error);
    }
    // Handled when the import ran or failed with a code; an exception that
    // translates to 0 leaves the flag as the host set it.
    if ((completed || code != 0) && handled != nullptr) *handled = 1;
    return code;
}
