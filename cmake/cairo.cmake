# cairo for the painting device (psimage/paint/), as the target EPS::cairo.
# On Linux it is Debian's i386 package, found through pkg-config (the i386
# toolchain file points pkg-config at the i386 folders). On Windows it is
# the static cairo and pixman scripts/windows-deps cross-builds: cairo's
# static build wants CAIRO_WIN32_STATIC_BUILD, and pixman after it.
if(TARGET EPS::cairo)
  return()
endif()
if(WIN32)
  find_path(EPS_CAIRO_INCLUDE_DIR cairo.h PATH_SUFFIXES cairo REQUIRED)
  find_library(EPS_CAIRO_LIBRARY NAMES libcairo.a REQUIRED)
  find_library(EPS_PIXMAN_LIBRARY NAMES libpixman-1.a REQUIRED)
  add_library(EPS::cairo INTERFACE IMPORTED)
  set_target_properties(EPS::cairo PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${EPS_CAIRO_INCLUDE_DIR}"
    INTERFACE_COMPILE_DEFINITIONS CAIRO_WIN32_STATIC_BUILD=1
    INTERFACE_LINK_LIBRARIES "${EPS_CAIRO_LIBRARY};${EPS_PIXMAN_LIBRARY}")
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EPS_CAIRO REQUIRED IMPORTED_TARGET cairo)
  add_library(EPS::cairo INTERFACE IMPORTED)
  set_target_properties(EPS::cairo PROPERTIES INTERFACE_LINK_LIBRARIES PkgConfig::EPS_CAIRO)
endif()
