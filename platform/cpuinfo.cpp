/*
 * Reads the processor's identification leaves through the compiler's cpuid helpers on x86, and
 * elsewhere answers that there are none.
 */
#include "platform/cpuinfo.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

std::uint32_t plat_cpuid_max()
{
#if defined(__i386__) || defined(__x86_64__)
    // The compiler's helper also makes the flags-register test on 32-bit processors.
    return __get_cpuid_max(0, nullptr);
#else
    return 0;
#endif
}

bool plat_cpuid(std::uint32_t leaf, std::uint32_t regs[4])
{
#if defined(__i386__) || defined(__x86_64__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    // On failure regs is left untouched here, unlike the branch for other processors, which zeroes
    // it.
    if (!__get_cpuid(leaf, &a, &b, &c, &d))
        return false;
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
    return true;
#else
    (void)leaf;
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
#endif
}
