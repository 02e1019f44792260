// Calling convention and export markers shared by the module, the kernel
// stand-in, the sibling filters and the host.
#pragma once

// Every entry point and callback of the toolkit uses the C calling convention.
#if defined(_WIN32)
#define FLT_CALL __cdecl
#define FLT_EXPORT extern "C" __declspec(dllexport)
#define FLT_IMPORT extern "C" __declspec(dllimport)
#else
#define FLT_CALL __attribute__((cdecl))
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
#define FLT_IMPORT extern "C"
#endif
