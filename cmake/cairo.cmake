# cairo for the painting device (psimage/paint/), as the target EPS::cairo.
# - Linux: Debian's i386 shared libraries, found through pkg-config (the
#   i386 toolchain file points it at the i386 folders). The module keeps
#   them loaded once it has been loaded (psimage/paint/paint_device.cpp):
#   pixman and cairo hold caches in their own globals that an unload would
#   otherwise leave behind.
# - Windows: the static cairo and pixman that scripts/windows-deps
#   cross-builds (image surface only, no fonts), linked into the DLL; a
#   static cairo wants CAIRO_WIN32_STATIC_BUILD.
if(TARGET EPS::cairo)
  return()
endif()
add_library(EPS::cairo INTERFACE IMPORTED)
if(WIN32)
  find_path(EPS_CAIRO_INCLUDE_DIR cairo.h PATH_SUFFIXES cairo REQUIRED)
  find_library(EPS_CAIRO_LIBRARY NAMES libcairo.a REQUIRED)
  find_library(EPS_PIXMAN_LIBRARY NAMES libpixman-1.a REQUIRED)
  set_target_properties(EPS::cairo PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${EPS_CAIRO_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS CAIRO_WIN32_STATIC_BUILD=1
    INTERFACE_LINK_LIBRARIES "${EPS_CAIRO_LIBRARY};${EPS_PIXMAN_LIBRARY}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EPS_CAIRO REQUIRED IMPORTED_TARGET cairo)
  set_target_properties(EPS::cairo PROPERTIES INTERFACE_LINK_LIBRARIES "PkgConfig::EPS_CAIRO;${CMAKE_DL_LIBS}")
endif()
