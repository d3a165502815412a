// Marks a pixel loop to be built for several processor generations, the loader picking the one the
// processor runs. Store- and load-bound loops gain most from the wider vectors of AVX2.
//
// Only on x86-64 ELF hosts; never under ThreadSanitizer, whose runtime is not ready when the
// loader runs the variant selectors.
#pragma once

#if defined(__SANITIZE_THREAD__)
#define VFW_NO_CPU_VARIANTS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VFW_NO_CPU_VARIANTS 1
#endif
#endif

#if defined(__x86_64__) && defined(__ELF__) && (defined(__GNUC__) || defined(__clang__)) && !defined(VFW_NO_CPU_VARIANTS)
#define VFW_CPU_VARIANTS __attribute__((target_clones("avx2", "default")))
#else
#define VFW_CPU_VARIANTS
#endif
