// A module binary for the loader's refusal tests: it exports an entry of the
// usual name, and its property list (if any) comes from tests/platform/CMakeLists.txt.
extern "C" __declspec(dllexport) int GPMain_Camlift() { return 0; }
