# The libraries of the Windows build, from the prefix scripts/windows-deps fills
# (TUNELARK_WINDOWS_DEPS, see cmake/toolchain-mingw64.cmake). Defines the targets and variables
# the Linux build gets from pkg-config and find_package, under the same names:
#   PkgConfig::FFMPEG PkgConfig::SOUNDTOUCH PkgConfig::KISSFFT PkgConfig::RECORD_CODECS
#   SQLite::SQLite3 CURL::libcurl pugixml::pugixml nlohmann_json::nlohmann_json
#   LibArchive::LibArchive (LibArchive_FOUND) GTest::gtest GTest::gtest_main GTest::gmock
#   SDL2::SDL2 (headers only) SDL2_INCLUDE_DIRS FLUIDSYNTH_INCLUDE_DIRS
#   LAME_LIBRARY SONIC_LIBRARY SONIC_INCLUDE_DIR
#   TL_WINDOWS_RUNTIME_FILES: the DLLs to copy beside the programs (SDL2.dll)
# Everything is linked statically except SDL2 and FluidSynth, which the program opens at run
# time: of those only the headers are here.
if(NOT TUNELARK_WINDOWS_DEPS OR NOT EXISTS "${TUNELARK_WINDOWS_DEPS}/.complete")
  message(FATAL_ERROR "TUNELARK_WINDOWS_DEPS ('${TUNELARK_WINDOWS_DEPS}') is not a finished prefix: "
                      "run scripts/windows-deps and pass the folder it prints.")
endif()
set(_tl_deps "${TUNELARK_WINDOWS_DEPS}")

# pkg-config: the prefix's .pc files only, with the private dependencies of static libraries.
find_package(PkgConfig REQUIRED)
set(ENV{PKG_CONFIG_LIBDIR} "${_tl_deps}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_ARGN --static)
# Static archives (libz.a, not the import library of zlib1.dll) when pkg-config's -l names become
# paths. (Set here: the Windows platform files, read after the toolchain file, prefer .dll.a.)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)

pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
pkg_check_modules(KISSFFT REQUIRED IMPORTED_TARGET kissfft-float)
# The recorder's encoders. The static FLAC wants FLAC__NO_DLL, else its declarations are dllimport.
pkg_check_modules(RECORD_CODECS REQUIRED IMPORTED_TARGET vorbisenc vorbis ogg flac)
set_property(TARGET PkgConfig::RECORD_CODECS APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS FLAC__NO_DLL)

# _tl_static_library(TARGET FILE [INCLUDE_DIRS...]): a static library of the prefix.
function(_tl_static_library target file)
  if(NOT EXISTS "${_tl_deps}/lib/${file}")
    message(FATAL_ERROR "${_tl_deps}/lib/${file} is missing")
  endif()
  add_library(${target} STATIC IMPORTED)
  set(_dirs "${_tl_deps}/include" ${ARGN})
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${_tl_deps}/lib/${file}"
                        INTERFACE_INCLUDE_DIRECTORIES "${_dirs}")
endfunction()

_tl_static_library(SQLite::SQLite3 libsqlite3.a)
set(SQLite3_FOUND TRUE)
set(SQLite3_INCLUDE_DIRS "${_tl_deps}/include")
set(SQLite3_LIBRARIES SQLite::SQLite3)

# curl with Schannel (the system's TLS), statically: CURL_STATICLIB and its system libraries.
pkg_check_modules(TL_LIBCURL REQUIRED IMPORTED_TARGET libcurl)
add_library(CURL::libcurl INTERFACE IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::TL_LIBCURL
                      INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB)
set(CURL_FOUND TRUE)

_tl_static_library(pugixml::pugixml libpugixml.a)

add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_tl_deps}/include")

# libarchive: .tar.gz and .zip (zlib only).
_tl_static_library(LibArchive::LibArchive libarchive.a)
set_target_properties(LibArchive::LibArchive PROPERTIES INTERFACE_COMPILE_DEFINITIONS LIBARCHIVE_STATIC
                      INTERFACE_LINK_LIBRARIES "z;bcrypt")
set(LibArchive_FOUND TRUE)
set(LibArchive_INCLUDE_DIRS "${_tl_deps}/include")
set(LibArchive_LIBRARIES LibArchive::LibArchive)

# LAME and sonic have no pkg-config file on Linux either: plain paths.
set(LAME_LIBRARY "${_tl_deps}/lib/libmp3lame.a")
set(SONIC_LIBRARY "${_tl_deps}/lib/libsonic.a")
set(SONIC_INCLUDE_DIR "${_tl_deps}/include")
foreach(_f IN ITEMS "${LAME_LIBRARY}" "${SONIC_LIBRARY}")
  if(NOT EXISTS "${_f}")
    message(FATAL_ERROR "${_f} is missing")
  endif()
endforeach()

# GoogleTest and GoogleMock.
_tl_static_library(GTest::gtest libgtest.a)
_tl_static_library(GTest::gtest_main libgtest_main.a)
set_target_properties(GTest::gtest_main PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)
_tl_static_library(GTest::gmock libgmock.a)
set_target_properties(GTest::gmock PROPERTIES INTERFACE_LINK_LIBRARIES GTest::gtest)
set(GTest_FOUND TRUE)

# Opened at run time (LoadLibrary): headers only, and the DLLs that go beside the programs.
set(SDL2_INCLUDE_DIRS "${_tl_deps}/include" "${_tl_deps}/include/SDL2")
add_library(SDL2::SDL2 INTERFACE IMPORTED)
set_target_properties(SDL2::SDL2 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${SDL2_INCLUDE_DIRS}")
set(SDL2_FOUND TRUE)
set(FLUIDSYNTH_INCLUDE_DIRS "${_tl_deps}/include")
set(TL_WINDOWS_RUNTIME_FILES "${_tl_deps}/bin/SDL2.dll")
foreach(_f IN LISTS TL_WINDOWS_RUNTIME_FILES)
  if(NOT EXISTS "${_f}")
    message(FATAL_ERROR "${_f} is missing")
  endif()
endforeach()
unset(_f)

# wxWidgets' native Windows port, static, as its wx-config describes it (the prefix given, so
# that a moved prefix still answers with its own paths).
set(_tl_wx_config "${_tl_deps}/bin/wx-config")
if(EXISTS "${_tl_wx_config}")
  execute_process(COMMAND sh "${_tl_wx_config}" --prefix=${_tl_deps} --static --unicode=yes --cxxflags core,base
                  OUTPUT_VARIABLE _tl_wx_cxxflags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tl_wx_rc1)
  execute_process(COMMAND sh "${_tl_wx_config}" --prefix=${_tl_deps} --static --unicode=yes --libs core,base
                  OUTPUT_VARIABLE _tl_wx_libs OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _tl_wx_rc2)
  if(NOT _tl_wx_rc1 EQUAL 0 OR NOT _tl_wx_rc2 EQUAL 0)
    message(FATAL_ERROR "${_tl_wx_config} gave no flags")
  endif()
  separate_arguments(_tl_wx_cxxflags UNIX_COMMAND "${_tl_wx_cxxflags}")
  separate_arguments(_tl_wx_libs UNIX_COMMAND "${_tl_wx_libs}")
  # Its library folders are those of the machine that built it: the prefix's own instead.
  list(FILTER _tl_wx_libs EXCLUDE REGEX "^-L")
  list(PREPEND _tl_wx_libs "-L${_tl_deps}/lib")
  set(_tl_wx_defs "")
  set(_tl_wx_incs "")
  set(_tl_wx_opts "")
  foreach(_f IN LISTS _tl_wx_cxxflags)
    if(_f MATCHES "^-D(.*)")
      list(APPEND _tl_wx_defs "${CMAKE_MATCH_1}")
    elseif(_f MATCHES "^-I(.*)")
      list(APPEND _tl_wx_incs "${CMAKE_MATCH_1}")
    else()
      list(APPEND _tl_wx_opts "${_f}")
    endif()
  endforeach()
  add_library(TL::wxWidgets INTERFACE IMPORTED)
  set_target_properties(TL::wxWidgets PROPERTIES INTERFACE_COMPILE_DEFINITIONS "${_tl_wx_defs}"
                        INTERFACE_INCLUDE_DIRECTORIES "${_tl_wx_incs}" INTERFACE_COMPILE_OPTIONS "${_tl_wx_opts}"
                        INTERFACE_LINK_LIBRARIES "${_tl_wx_libs}")
  set(TL_HAVE_WX TRUE)
else()
  set(TL_HAVE_WX FALSE)
endif()
unset(_f)
