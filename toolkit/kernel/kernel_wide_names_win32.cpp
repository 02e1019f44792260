// Windows only: the kernel's open for UTF-8 names. A host that has a name
// outside the ANSI code page (a Unicode command line, say) hands it over
// as UTF-8; the ANSI open cannot take it, the wide one can. Apart from
// kernel_files.cpp, whose own headers clash with windows.h.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <memory>
#include <new>

#include "toolkit/kernel/kernel_internal.h"

int kernelOpenUtf8Name(const char* fileName, int systemFlags, int mode, int* descriptor) {
  bool ascii = true;
  for (const char* p = fileName; *p != '\0'; p++) ascii = ascii && (unsigned char)*p < 0x80;
  int length = ascii ? 0 : MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName, -1, nullptr, 0);
  if (length <= 0) return 0;
  std::unique_ptr<wchar_t[]> wide(new (std::nothrow) wchar_t[size_t(length)]);
  *descriptor = -1;
  if (wide == nullptr) return 1;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, fileName, -1, wide.get(), length);
  *descriptor = _wopen(wide.get(), systemFlags, mode);
  return 1;
}
