// Choosing the decoder and CRC forms from the CPU's feature bits, read with cpuid itself: the
// compiler's own feature test needs a runtime library that the stub core does not link.
#include "unpack/host/cpu_paths.h"

#include "unpack/host/host_decoder.h"

namespace {

struct CpuFeatures {
  bool bmi2;
  bool pclmul;
  bool vpclmul_avx2;  // VPCLMULQDQ on 256-bit registers, with the OS saving their state
};

struct CpuidRegisters {
  uint32_t eax, ebx, ecx, edx;
};

CpuidRegisters cpuid(uint32_t leaf, uint32_t subleaf) {
  CpuidRegisters r;
  asm volatile("cpuid"
               : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx)
               : "a"(leaf), "c"(subleaf));
  return r;
}

CpuFeatures read_cpu_features() {
  CpuFeatures features{false, false, false};
  const uint32_t max_leaf = cpuid(0, 0).eax;
  if (max_leaf < 1) return features;
  const CpuidRegisters leaf1 = cpuid(1, 0);
  features.pclmul = (leaf1.ecx >> 1) & 1;
  const bool osxsave = (leaf1.ecx >> 27) & 1;
  const bool avx = (leaf1.ecx >> 28) & 1;
  bool ymm_saved = false;
  if (osxsave && avx) {
    uint32_t xcr0_low, xcr0_high;
    asm volatile("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
    ymm_saved = (xcr0_low & 6) == 6;  // SSE and AVX state
  }
  if (max_leaf >= 7) {
    const CpuidRegisters leaf7 = cpuid(7, 0);
    const bool bmi1 = (leaf7.ebx >> 3) & 1;
    features.bmi2 = bmi1 && ((leaf7.ebx >> 8) & 1);
    const bool avx2 = (leaf7.ebx >> 5) & 1;
    const bool vpclmul = (leaf7.ecx >> 10) & 1;
    features.vpclmul_avx2 = features.pclmul && ymm_saved && avx2 && vpclmul;
  }
  return features;
}

// Zero-initialised: nothing runs before main. The first unpack_block fills them in.
bool paths_chosen;
UnpackPaths chosen_paths;

}  // namespace

UnpackPaths best_unpack_paths() {
  const CpuFeatures features = read_cpu_features();
  UnpackPaths paths;
  paths.decoder = features.bmi2 ? kDecoderFastBmi2 : kDecoderFast;
  paths.crc = features.vpclmul_avx2 ? kCrcFoldWide : features.pclmul ? kCrcFold : kCrcBytewise;
  return paths;
}

bool unpack_paths_supported(UnpackPaths paths) {
  const CpuFeatures features = read_cpu_features();
  if (paths.decoder == kDecoderReference && linked_reference_decoder == nullptr) return false;
  if (paths.decoder == kDecoderFastBmi2 && !features.bmi2) return false;
  if (paths.crc == kCrcFold && !features.pclmul) return false;
  if (paths.crc == kCrcFoldWide && !features.vpclmul_avx2) return false;
  return true;
}

UnpackPaths current_unpack_paths() {
  if (!paths_chosen) {
    chosen_paths = best_unpack_paths();
    paths_chosen = true;
  }
  return chosen_paths;
}

void choose_unpack_paths(UnpackPaths paths) {
  chosen_paths = paths;
  paths_chosen = true;
}
