// Calling convention and export markers shared by the module, the kernel
// stand-in, the sibling filters and the host.
#pragma once

// Every entry point and callback of the toolkit uses the C calling convention.
#if defined(_WIN32)
#define FLT_CALL __cdecl
#define FLT_EXPORT extern "C" __declspec(dllexport)
#define FLT_IMPORT extern "C" __declspec(dllimport)
#elif defined(__i386__)
#define FLT_CALL __attribute__((cdecl))
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
#define FLT_IMPORT extern "C"
#else
// The native 64-bit build: the platform's one C calling convention.
#define FLT_CALL
#define FLT_EXPORT extern "C" __attribute__((visibility("default")))
#define FLT_IMPORT extern "C"
#endif
