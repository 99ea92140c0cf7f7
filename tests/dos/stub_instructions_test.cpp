// The DOS stub runs on a 386: its code holds no instruction of a later processor, and no x87
// instruction, since a 386 need not have a coprocessor. DOSBox emulates a later processor and
// would not notice; the compiler emits bswap for a big-endian load even with -march=i386.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

namespace {

std::string command_output(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string output;
  char buffer[4096];
  size_t count;
  while (pipe && (count = fread(buffer, 1, sizeof buffer, pipe.get())) > 0)
    output.append(buffer, count);
  return output;
}

// Mnemonics from the 486 on (bswap, cmpxchg, xadd, invd, wbinvd, invlpg), the Pentium and later
// (cmov, cpuid, rdtsc, rdmsr, wrmsr, movbe, popcnt, lzcnt, tzcnt, SSE), and the x87 (f...).
const std::regex kNot386(
    R"(^(bswap|cmpxchg|xadd|invd|wbinvd|invlpg|cmov|cpuid|rdtsc|rdmsr|wrmsr|rsm|movbe|popcnt|lzcnt|tzcnt|f[a-z]+|[a-z]*xmm|movd|movq|pause|ud2|sysenter|syscall))");

}  // namespace

TEST(DosStub, CodeRunsOnA386) {
  // The code lies between the entry, right behind builtin_name, and __text_end; the fixed texts
  // before it and the constants behind it are data.
  const std::string symbols = command_output(std::string("nm ") + SELFEXTRACT_DOS_STUB_ELF);
  std::smatch found;
  ASSERT_TRUE(std::regex_search(symbols, found, std::regex(R"(([0-9a-f]+) [A-Za-z] __text_end)")));
  const std::string listing = command_output(
      std::string(SELFEXTRACT_OBJDUMP) + " -d -mi386 -Maddr16,data16 --start-address=0x181" +
      " --stop-address=0x" + found[1].str() + " " + SELFEXTRACT_DOS_STUB_ELF);
  const std::regex instruction(R"(^\s*([0-9a-f]+):\t(?:[0-9a-f]{2} )+\s*\t(\S+))");
  size_t instructions = 0;
  std::set<std::string> offending;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    std::smatch parts;
    if (!std::regex_search(line, parts, instruction)) continue;
    ++instructions;
    const std::string mnemonic = parts[2].str();
    if (std::regex_search(mnemonic, kNot386)) offending.insert(parts[1].str() + ": " + mnemonic);
  }
  EXPECT_GT(instructions, 500u);
  std::string list;
  for (const std::string& item : offending) list += "  " + item + "\n";
  EXPECT_TRUE(offending.empty()) << "instructions a 386 lacks:\n" << list;
}
