// A file of the signal path that asks for an LV2 header. The test
// build.signal_path_sees_no_lv2 compiles it as engine/ and models/ are
// compiled and passes only when the compiler stops on the barred header.
#include <lv2/core/lv2.h>
