# The cross-built static libtiff (scripts/windows-deps) does not name zlib
# as a dependency of its own: found once here, TIFF::TIFF carries zlib for
# every directory below.
find_package(ZLIB REQUIRED)
find_package(TIFF REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
