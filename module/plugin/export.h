// The one symbol the module exports.
#pragma once

#if defined(_WIN32)
#    define CAMLIFT_EXPORT extern "C" __declspec(dllexport)
#else
#    define CAMLIFT_EXPORT extern "C" __attribute__((visibility("default")))
#endif
