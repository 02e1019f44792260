# The cross-built static libtiff (scripts/windows-deps) does not name zlib
# and libjpeg as dependencies of its own: found once here, TIFF::TIFF
# carries them for every directory below.
find_package(ZLIB REQUIRED)
find_package(JPEG REQUIRED)
find_package(TIFF REQUIRED)
set_property(TARGET TIFF::TIFF APPEND PROPERTY INTERFACE_LINK_LIBRARIES JPEG::JPEG ZLIB::ZLIB)
