# libFuzzer programs, one per fuzz target (tests/fuzz/<target>_fuzz.cpp -> fuzz_<target>).
# Clang only; the core is built with the fuzzer's coverage and AddressSanitizer with
# UndefinedBehaviorSanitizer. scripts/fuzz configures a separate build folder for this.
option(TUNELARK_BUILD_FUZZ "Build the libFuzzer programs (clang only)" OFF)

if(TUNELARK_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TUNELARK_BUILD_FUZZ needs clang (CXX=clang++)")
  endif()
  set(TL_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_compile_options(tunelark_core PRIVATE ${TL_FUZZ_FLAGS})
  # Whatever links the core (the command-line tool too) needs the sanitizer runtimes.
  target_link_options(tunelark_core INTERFACE -fsanitize=address,undefined)
  file(GLOB TL_FUZZ_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
  foreach(source ${TL_FUZZ_SOURCES})
    get_filename_component(name ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" target ${name})
    add_executable(fuzz_${target} ${source})
    target_include_directories(fuzz_${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(fuzz_${target} PRIVATE TL_LIBFUZZER)
    target_compile_options(fuzz_${target} PRIVATE ${TL_WARNINGS} ${TL_FUZZ_FLAGS})
    target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(fuzz_${target} PRIVATE tunelark_core)
  endforeach()
endif()
