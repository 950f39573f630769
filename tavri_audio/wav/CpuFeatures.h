#pragma once

namespace TR::Audio
{
/** True when the processor has SSSE3, whose byte shuffles pack and unpack
    24-bit samples four at a time. Asked once; safe from static initialisers. */
inline bool hasSsse3()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("ssse3") != 0;
    }();
    return has;
#else
    return false;
#endif
}

/** True when the processor has AVX2, whose 256-bit shuffles convert eight
    24-bit frames at a time. */
inline bool hasAvx2()
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }();
    return has;
#else
    return false;
#endif
}
} // namespace TR::Audio
