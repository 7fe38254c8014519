// Processor identification through the real instruction (x86 and x86-64).
// On other processors the instruction is absent: plat_cpuid_max() answers 0.
#pragma once

#include <cstdint>

// Highest standard leaf, or 0 when the instruction is not available.
std::uint32_t plat_cpuid_max();
// Fills eax, ebx, ecx, edx of the leaf; false when the leaf is not available.
bool plat_cpuid(std::uint32_t leaf, std::uint32_t regs[4]);
