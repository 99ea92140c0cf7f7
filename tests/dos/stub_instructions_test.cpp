// The core's real-mode build (SELFX386.EXE) runs on a 386: its code holds no instruction of a later
// processor, and no x87 instruction, since a 386 need not have a coprocessor. DOSBox emulates a
// later processor and would not notice; the compiler emits bswap for a big-endian load even with
// -march=i386.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "tests/dos/host_run.h"

namespace {

bool is_lower(char c) {
  return c >= 'a' && c <= 'z';
}

bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// Mnemonics from the 486 on (bswap, cmpxchg, xadd, invd, wbinvd, invlpg), the Pentium and later
// (cmov, cpuid, rdtsc, rdmsr, wrmsr, movbe, popcnt, lzcnt, tzcnt, SSE), and the x87 (f...).
// Each prefix stands for every mnemonic that begins with it (cmov for cmovne).
bool not_on_a_386(std::string_view mnemonic) {
  for (std::string_view prefix :
       {"bswap", "cmpxchg", "xadd",  "invd", "wbinvd",   "invlpg", "cmov",  "cpuid",
        "rdtsc", "rdmsr",   "wrmsr", "rsm",  "movbe",    "popcnt", "lzcnt", "tzcnt",
        "movd",  "movq",    "pause", "ud2",  "sysenter", "syscall"})
    if (mnemonic.starts_with(prefix)) return true;
  if (mnemonic.size() > 1 && mnemonic[0] == 'f' && is_lower(mnemonic[1])) return true;  // x87
  size_t xmm = mnemonic.find("xmm");  // SSE: letters, then xmm
  if (xmm == std::string_view::npos) return false;
  for (size_t i = 0; i < xmm; ++i)
    if (!is_lower(mnemonic[i])) return false;
  return true;
}

// One line of objdump's listing, "  181:\t66 89 c8   \tmov    %ecx,%eax": its address and
// mnemonic, or false for any other line (headers, and the bytes-only rest of a long instruction).
bool parse_instruction(std::string_view line, std::string& address, std::string& mnemonic) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  size_t colon = line.find(':', at);
  if (colon == std::string_view::npos || colon == at) return false;
  for (size_t i = at; i < colon; ++i)
    if (!is_hex(line[i])) return false;
  if (colon + 1 >= line.size() || line[colon + 1] != '\t') return false;
  size_t bytes = colon + 2, pairs = 0;
  while (bytes + 2 < line.size() && is_hex(line[bytes]) && is_hex(line[bytes + 1]) &&
         line[bytes + 2] == ' ') {
    bytes += 3;
    ++pairs;
  }
  size_t tab = line.find_first_not_of(' ', bytes);
  if (pairs == 0 || tab == std::string_view::npos || line[tab] != '\t') return false;
  size_t end = line.find_first_of(" \t", tab + 1);
  if (end == tab + 1) return false;
  address = line.substr(at, colon - at);
  mnemonic = line.substr(tab + 1, end == std::string_view::npos ? end : end - tab - 1);
  return true;
}

// The address of a symbol in nm's output ("00000f6e T __text_end"), or empty.
std::string symbol_address(const std::string& symbols, const std::string& name) {
  size_t at = symbols.find(" " + name + "\n");
  if (at == std::string::npos || at < 2 || symbols[at - 2] != ' ') return "";
  size_t start = symbols.rfind('\n', at - 2);
  start = start == std::string::npos ? 0 : start + 1;
  std::string address = symbols.substr(start, at - 2 - start);
  for (char c : address)
    if (!is_hex(c)) return "";
  return address;
}

}  // namespace

TEST(DosStub, CodeRunsOnA386) {
  // The code lies between the entry, right behind builtin_name, and __text_end; the fixed texts
  // before it and the constants behind it are data.
  const std::string symbols = command_output(std::string("nm ") + SELFEXTRACT_DOS386_STUB_ELF);
  const std::string text_end = symbol_address(symbols, "__text_end");
  ASSERT_FALSE(text_end.empty()) << symbols;
  const std::string listing = command_output(
      std::string(SELFEXTRACT_OBJDUMP) + " -d -mi386 -Maddr16,data16 --start-address=0x181" +
      " --stop-address=0x" + text_end + " " + SELFEXTRACT_DOS386_STUB_ELF);
  size_t instructions = 0;
  std::set<std::string> offending;
  size_t start = 0;
  while (start < listing.size()) {
    size_t end = listing.find('\n', start);
    if (end == std::string::npos) end = listing.size();
    const std::string line = listing.substr(start, end - start);
    start = end + 1;
    std::string address, mnemonic;
    if (!parse_instruction(line, address, mnemonic)) continue;
    ++instructions;
    if (not_on_a_386(mnemonic)) offending.insert(address + ": " + mnemonic);
  }
  EXPECT_GT(instructions, 500u);
  std::string list;
  for (const std::string& item : offending) list += "  " + item + "\n";
  EXPECT_TRUE(offending.empty()) << "instructions a 386 lacks:\n" << list;
}
