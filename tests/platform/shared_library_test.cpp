// Loading a system library at run time and binding its functions by name.
#include "platform/shared_library.h"

#include <gtest/gtest.h>

namespace tl {
namespace {

#ifdef _WIN32
// Each platform names a library it always has, a function that library exports, and a library name
// that does not exist.
constexpr const char* kLibrary = "kernel32.dll";
constexpr const char* kFunction = "GetTickCount";
constexpr const char* kMissingLibrary = "tunelark-no-such-library.dll";
#else
constexpr const char* kLibrary = "libm.so.6";
constexpr const char* kFunction = "cos";
constexpr const char* kMissingLibrary = "libtunelark-no-such-library.so.1";
#endif

TEST(SharedLibrary, BindsWhatTheLibraryHasAndTellsWhatItLacks) {
    SharedLibrary lib(kLibrary);
    ASSERT_TRUE(lib.is_open());
    void (*found)() = nullptr;
    lib.bind(found, kFunction);
    EXPECT_NE(found, nullptr);
    // complete stays true while every bind has found its symbol, and one miss makes it false.
    EXPECT_TRUE(lib.complete());
    // The pointer starts out non-null, to show that bind writes null for a missing symbol and does
    // not leave the old value.
    void (*missing)() = reinterpret_cast<void (*)()>(1);
    lib.bind(missing, "tunelark_no_such_function");
    EXPECT_EQ(missing, nullptr);
    EXPECT_FALSE(lib.complete());
}

TEST(SharedLibrary, AMissingLibraryBindsNothing) {
    SharedLibrary lib(kMissingLibrary);
    EXPECT_FALSE(lib.is_open());
    // A library that failed to open still takes bind calls and nulls every pointer it is given.
    void (*f)() = reinterpret_cast<void (*)()>(1);
    lib.bind(f, kFunction);
    EXPECT_EQ(f, nullptr);
    EXPECT_FALSE(lib.complete());
}

}  // namespace
}  // namespace tl
