#include "import.h"

#include <cstdio>
#include <exception>

#include "camera_layer.h"
#include "globals.h"
#include "keyframes.h"
#include "rpf_reader.h"
#include "selection.h"

namespace {

// Closes the frame file on every path out; the result is ignored.
class FrameFile {
public:
    explicit FrameFile(const WideString& wide_path, const ByteString& utf8_path) {
#if defined(_WIN32)
        // The wide path finds files whose names lie outside the current code page.
        (void)utf8_path;
        file_ = _wfopen(reinterpret_cast<const wchar_t*>(wide_path.c_str()), L"rb");
#else
        (void)wide_path;
        file_ = std::fopen(utf8_path.c_str(), "rb");
#endif
        if (file_ != nullptr) std::setvbuf(file_, buffer_, _IOFBF, sizeof buffer_);
    }
    ~FrameFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FrameFile(const FrameFile&) = delete;
    FrameFile& operator=(const FrameFile&) = delete;
    std::FILE* get() const { return file_; }

private:
    std::FILE* file_ = nullptr;
    char buffer_[kFrameStreamBufferSize];
};

}  // namespace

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

void ImportRpfCamera(SuiteCache& cache, hx::CompH comp, hx::FootageH footage) {
    hx::LayerH camera = nullptr;
    ErrorCode pending = 0;
    const hx::AppSuite6* app = nullptr;
    try {
        app = &cache.AppSuite6();
        Check(app->SetCursor(hx::kCursorBusy));
        std::int32_t count = 0;
        Check(cache.FootageSuite11().GetFileCount(footage, &count, nullptr));
        WideString wide_path;
        ByteString utf8_path;
        CameraMatrix matrix{};
        for (std::int32_t i = 0; i < count; ++i) {
            // The Memory suite comes first: a path handle that could not be
            // freed for want of it would be lost.
            const hx::MemorySuite1& memory = cache.MemorySuite1();
            hx::MemH handle = nullptr;
            Check(cache.FootageSuite11().GetPath(footage, i, hx::kFootagePathMain, &handle));
            ReadPathHandle(memory, handle, wide_path);
            utf8_path = Y_UTF16To8String(wide_path);
            {
                FrameFile file(wide_path, utf8_path);
                // A frame that cannot be opened leaves a gap, without a message.
                if (file.get() == nullptr) continue;
                Check(ExtractCameraData(cache, file.get(), matrix));
            }
            // The layer is made at the first frame read, which is frame 0 unless
            // that file could not be opened.
            const bool first = camera == nullptr;
            if (first) CreateCameraLayer(cache, comp, camera);
            KeyCameraFrame(cache, comp, camera, i, matrix, first);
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
