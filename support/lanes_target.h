// Compiling the rest of a file for a wider instruction set, under either
// compiler: ZRV_TARGET_BEGIN("avx") before the kernel's headers and
// definitions, ZRV_TARGET_END at the end of the file. GCC takes its target
// pragma; clang ignores that pragma and takes the target as an attribute of
// every function from there on. Either way the lane templates and helpers
// included after it are compiled for the target, so that no vector crosses
// a call between code of different instruction sets (which clang refuses).
#ifndef ZORAVY_SUPPORT_LANES_TARGET_H
#define ZORAVY_SUPPORT_LANES_TARGET_H

#define ZRV_PRAGMA(text) _Pragma(#text)
#if defined(__clang__)
#define ZRV_TARGET_BEGIN(isa) \
    ZRV_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define ZRV_TARGET_END ZRV_PRAGMA(clang attribute pop)
#else
#define ZRV_TARGET_BEGIN(isa) ZRV_PRAGMA(GCC target(isa))
#define ZRV_TARGET_END
#endif

#endif
