// file:// URIs of local paths, as desktops write them into thumbnails.
#pragma once

#include <string>

// "file://" and the absolute path with every byte outside the unreserved
// characters, the sub-delimiters, ':', '@' and '/' written as %XX
// (uppercase), the set GLib leaves as they are in a path.
std::string fileUriOfAbsolutePath(const std::string& absolutePath);
