// The emulated PC: memory and start as the machine tests' loader builds them, the INT 21h layer
// over in-memory files, and the hooks that check and count what the CPU executes.
#include "tests/dos/i8086/unicorn_dos.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "tests/dos/i8086/i8086_decoder.h"
#include "tests/dos/i8086/image_sweep.h"

namespace i8086 {

namespace {

// Segments, in paragraphs of 16 bytes. The memory control block sits one paragraph below the block
// it describes, so 0x0EFF stands just before the environment at 0x0F00.
constexpr uint16_t kMcbSegment = 0x0EFF;
constexpr uint16_t kEnvironmentSegment = 0x0F00;
constexpr uint16_t kPspSegment = 0x1000;
// The PSP takes 0x100 bytes, which is 0x10 paragraphs, and the image follows at once: segment
// 0x1010, linear 0x10100.
constexpr uint16_t kLoadSegment = kPspSegment + 0x10;
constexpr uint16_t kMemoryTop = 0xA000;
constexpr size_t kHandles = 20;
// The full megabyte a real-mode address can name is mapped, though load() fills only the 640 KB
// below kMemoryTop.
constexpr uint64_t kMemoryBytes = 0x100000;

std::string hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// A DOS name as a path of the working directory: upper case, '/' between levels.
struct ResolvedName {
  enum Kind { inside, outside, invalid } kind;
  std::string path;
};

// Decides whether a DOS name stays in the working directory. "c:data\x.txt" gives inside with
// "DATA/X.TXT". Another drive, a leading '\', "." or ".." gives outside, and an empty name or an
// empty level gives invalid. Upper case makes lookups in the tree independent of case.
ResolvedName resolve(const std::string& dos_name) {
  std::string name = upper(dos_name);
  if (name.size() >= 2 && name[1] == ':') {
    if (name[0] != 'C') return {ResolvedName::outside, ""};
    name.erase(0, 2);
  }
  if (name.empty()) return {ResolvedName::invalid, ""};
  if (name[0] == '\\') return {ResolvedName::outside, ""};
  std::string path, level;
  // The loop goes one step past the last character, so that the final level is closed by the same
  // code that handles a '\'.
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && name[i] != '\\') {
      level += name[i];
      continue;
    }
    if (level.empty()) return {ResolvedName::invalid, ""};  // "A\\B", or a trailing '\'
    if (level == "." || level == "..") return {ResolvedName::outside, ""};
    path += (path.empty() ? "" : "/") + level;
    level.clear();
  }
  return {ResolvedName::inside, path};
}

// The directory part with its '/' kept, because the tree stores a directory under a key that ends
// in one: "A/B" gives "A/". A name at the top level gives "", which callers take as a parent that
// exists.
std::string parent_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The type decides which calls a handle serves: program and file can be read and moved, created
// can only be written, and device takes writes through handles 1 and 2. Closing leaves a device
// open.
enum class HandleType { free, device, program, file, created };

struct Handle {
  HandleType type = HandleType::free;
  std::string path;  // a file or created file: its path in the tree
  uint32_t position = 0;
};

struct BlockInstruction {
  uint32_t address;  // linear
  Instruction decoded;
};

// One run of instructions as the emulator entered it, decoded once and then only counted. The
// per-instruction figures are worked out from these counts in finish(), which spares a hook on
// each instruction.
struct Block {
  std::vector<BlockInstruction> instructions;
  bool single_rep = false;  // one REP string instruction: the emulator runs each element as a
                            // block of its own
  uint32_t target = 0;      // the last instruction's relative target, linear
  bool conditional_end = false;
  uint64_t runs = 0;
  uint64_t continuations = 0;
  uint64_t taken = 0;
};

// One emulated PC for one program run. execute() loads, starts the CPU and sums up; in between,
// control comes back only through the static hooks, which get this object as their user pointer.
// It holds run and outcome by reference, so both must outlive it.
class Machine {
 public:
  Machine(const DosMachineRun& run, DosMachineOutcome& outcome) : run_(run), out_(outcome) {}
  ~Machine() {
    if (uc_) uc_close(uc_);
  }

  void execute();

 private:
  bool load();
  // Keeps the first reason and stops the CPU. Later failures in the same run are often
  // consequences of the first, so they do not replace it.
  void fail(const std::string& why) {
    if (out_.failure.empty()) out_.failure = why;
    uc_emu_stop(uc_);
  }
  std::string where() {
    uint16_t cs = 0, ip = 0;
    uc_reg_read(uc_, UC_X86_REG_CS, &cs);
    uc_reg_read(uc_, UC_X86_REG_IP, &ip);
    return hex(cs, 4) + ":" + hex(ip, 4);
  }
  uint16_t reg(int which) {
    uint16_t value = 0;
    uc_reg_read(uc_, which, &value);
    return value;
  }
  void set_reg(int which, uint16_t value) { uc_reg_write(uc_, which, &value); }
  // Carry is bit 0 of the flags. DOS calls are served inside the hook, with no interrupt frame to
  // return through, so the live register is what the program tests next.
  void set_carry(bool carry) {
    uint32_t flags = 0;
    uc_reg_read(uc_, UC_X86_REG_EFLAGS, &flags);
    flags = carry ? flags | 1 : flags & ~1u;
    uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);
  }
  // The DOS way to report failure: the code in AX and carry set. The program runs on and must
  // handle it, unlike fail(), which ends the run.
  void dos_error(uint16_t code) {
    set_reg(UC_X86_REG_AX, code);
    set_carry(true);
  }
  std::string read_name(uint16_t segment, uint16_t offset);
  bool transfer_fits(uint8_t function);
  Handle* open_handle();
  // Addresses wrap at 1 MB as on the 8086's 20 address lines: FFFF:0010 gives 0.
  uint32_t linear(uint16_t segment, uint16_t offset) {
    return (uint32_t{segment} * 16 + offset) & 0xFFFFF;
  }

  static void on_block(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void on_interrupt(uc_engine* uc, uint32_t number, void* self);
  static void on_code_write(uc_engine* uc, uc_mem_type type, uint64_t address, int size,
                            int64_t value, void* self);
  static void on_shift_by_cl(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  static void on_instruction(uc_engine* uc, uint64_t address, uint32_t size, void* self);
  void block(uint64_t address, uint32_t size);
  Block& decode_block(uint64_t address, uint32_t size);
  void interrupt(uint32_t number);
  void dos_call();
  void finish();

  const DosMachineRun& run_;
  DosMachineOutcome& out_;
  uc_engine* uc_ = nullptr;
  MzImage image_;
  uint32_t image_linear_ = uint32_t{kLoadSegment} * 16;
  std::vector<bool> sweep_start_;  // by image offset
  std::vector<Handle> handles_ = std::vector<Handle>(kHandles);
  // The key is the linear address shifted left by 16, or'ed with the size, since the emulator can
  // enter the same address with blocks of different length. An unordered_map keeps its elements in
  // place when it grows, which previous_ relies on.
  std::unordered_map<uint64_t, Block> blocks_;
  Block* previous_ = nullptr;
  uint64_t blocks_run_ = 0;
  std::unordered_set<uint32_t> reported_;  // addresses already in not_8086
  std::unordered_map<uint32_t, uint64_t> shift_bits_;
  // Starts at a value no instruction address has, so the first instruction is not taken for a
  // repeat.
  uint64_t last_instruction_ = ~uint64_t{0};
  uint32_t reads_ = 0;
};

// ---- Loading --------------------------------------------------------------------------------

bool Machine::load() {
  image_ = read_mz_image(run_.program);
  if (!image_.problem.empty()) {
    out_.failure = "the program did not load: " + image_.problem;
    return false;
  }
  // What DOS loads: every page the header declares, less the header; what the file lacks of it
  // stays garbage.
  const uint16_t pages = static_cast<uint16_t>(run_.program[4] | run_.program[5] << 8);
  // A file of 178 bytes with a 32-byte header declares one page, so 512 - 32 = 480 bytes count as
  // loaded, although the file holds only 146 of them.
  const uint32_t load_bytes = pages * 512u - image_.header_bytes;
  if (load_bytes > 0xFFF0) {
    out_.failure = "the program did not load: too big";
    return false;
  }
  const uint32_t paragraphs = (load_bytes + 15) / 16 + image_.minimum_paragraphs;
  if (kLoadSegment + paragraphs > kMemoryTop) {
    out_.failure = "the program did not load: its minimum allocation does not fit";
    return false;
  }
  // The tail gets a leading space, counted here. With 126 characters from PSP offset 0x81 on, the
  // closing carriage return lands on 0xFF, the last byte of the PSP.
  if (run_.tail.size() + (run_.tail.empty() ? 0 : 1) > 126) {
    out_.failure = "the command tail is too long";
    return false;
  }

  if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc_) != UC_ERR_OK ||
      uc_mem_map(uc_, 0, kMemoryBytes, UC_PROT_ALL) != UC_ERR_OK) {
    out_.failure = "the emulator did not start";
    return false;
  }
  Bytes memory(kMemoryTop * 16u, 0);
  // A xorshift generator with a fixed seed: the garbage looks random but is the same in each run,
  // so a fault that depends on it can be repeated. The first 0x500 bytes, with the interrupt
  // vectors and the BIOS data, stay zero.
  uint32_t state = 0x9E3779B9u;
  for (size_t i = 0x500; run_.garbage_memory && i < memory.size(); ++i) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    memory[i] = static_cast<uint8_t>(state);
  }
  // The memory control block, the environment and the PSP.
  uint8_t* mcb = &memory[kMcbSegment * 16u];
  std::fill(mcb, mcb + 16, 0);
  // The block's type, its owner (the PSP segment) and its size in paragraphs, the words low byte
  // first. Type and size come from the run, so a test can present other values to the program.
  mcb[0] = static_cast<uint8_t>(run_.environment_block_type);
  mcb[1] = kPspSegment & 0xFF;
  mcb[2] = kPspSegment >> 8;
  mcb[3] = run_.environment_paragraphs & 0xFF;
  mcb[4] = run_.environment_paragraphs >> 8;
  // Each variable ends in a zero byte and a second zero ends the list. From DOS 3 on, a word of 1
  // and the program's own path follow; the explicit length 2 is needed because "\1\0" as a C
  // string would stop at its zero.
  std::string environment = std::string("PATH=Z:\\") + '\0' + '\0';
  if (run_.dos_major >= 3) environment += std::string("\1\0", 2) + run_.program_path + '\0';
  uint8_t* env = &memory[kEnvironmentSegment * 16u];
  std::fill(env, env + 256, 0);
  std::copy(environment.begin(), environment.end(), env);
  uint8_t* psp = &memory[kPspSegment * 16u];
  std::fill(psp, psp + 256, 0);
  // The PSP begins with the bytes of INT 20h, so a jump or return to its offset 0 ends the program
  // through interrupt().
  psp[0] = 0xCD;
  psp[1] = 0x20;
  psp[2] = kMemoryTop & 0xFF;
  psp[3] = kMemoryTop >> 8;
  psp[0x2C] = kEnvironmentSegment & 0xFF;
  psp[0x2D] = kEnvironmentSegment >> 8;
  const std::string tail = run_.tail.empty() ? "" : " " + run_.tail;
  psp[0x80] = static_cast<uint8_t>(tail.size());
  std::copy(tail.begin(), tail.end(), psp + 0x81);
  psp[0x81 + tail.size()] = 0x0D;
  // The copy stops at the end of the file or of the declared pages, whichever comes first. Data
  // appended behind the image is therefore not in memory, and the program must read it from its
  // own file.
  const size_t available = std::min<size_t>(load_bytes, run_.program.size() - image_.header_bytes);
  std::copy(run_.program.begin() + image_.header_bytes,
            run_.program.begin() + image_.header_bytes + available, &memory[image_linear_]);
  uc_mem_write(uc_, 0, memory.data(), memory.size());

  // The five standard handles are open from the start, which is why new ones are handed out from 5
  // on.
  handles_[0].type = handles_[1].type = handles_[2].type = handles_[3].type = handles_[4].type =
      HandleType::device;

  // The registers as the loader leaves them.
  const auto header16 = [&](size_t at) {
    return static_cast<uint16_t>(run_.program[at] | run_.program[at + 1] << 8);
  };
  // The low halves are zero and the high halves are not. 8086 code cannot see the difference, but
  // 32-bit code that takes the high halves for zero goes wrong. ESP gets another pattern, so the
  // two can be told apart.
  const uint32_t garbage = 0xA55A0000, stack_garbage = 0x5AA50000;
  for (int r : {UC_X86_REG_EAX, UC_X86_REG_EBX, UC_X86_REG_ECX, UC_X86_REG_EDX, UC_X86_REG_ESI,
                UC_X86_REG_EDI, UC_X86_REG_EBP}) {
    uc_reg_write(uc_, r, &garbage);
  }
  const uint32_t esp = stack_garbage | header16(0x10);
  uc_reg_write(uc_, UC_X86_REG_ESP, &esp);
  // The header's segments are relative to the load segment and the sum wraps at 16 bits: 0xFFF0 +
  // 0x1010 = 0x11000, cut to 0x1000, the PSP. The cast is what makes this layout work.
  set_reg(UC_X86_REG_SS, static_cast<uint16_t>(header16(0x0E) + kLoadSegment));
  set_reg(UC_X86_REG_CS, static_cast<uint16_t>(header16(0x16) + kLoadSegment));
  set_reg(UC_X86_REG_DS, kPspSegment);
  set_reg(UC_X86_REG_ES, kPspSegment);
  // Interrupts enabled (0x200), along with bit 1, which always reads as one on x86.
  const uint32_t flags = 0x0202;
  uc_reg_write(uc_, UC_X86_REG_EFLAGS, &flags);

  // The sweep's instruction starts: every instruction that runs in the code must be one of them.
  sweep_start_.assign(image_.image_bytes, false);
  const Sweep sweep = sweep_image(run_.program, run_.code_start);
  for (uint32_t start : sweep.starts) sweep_start_[start] = true;

  uc_hook hook;
  // A begin of 1 above an end of 0 is Unicorn's way to hook all addresses.
  uc_hook_add(uc_, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(&Machine::on_block), this, 1, 0);
  uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&Machine::on_interrupt), this, 1,
              0);
  const uint64_t code_begin = image_linear_ + run_.code_start;
  const uint64_t code_end = image_linear_ + image_.image_bytes;
  if (code_end > code_begin) {
    // The range of a hook includes its end, hence code_end - 1. Writes below code_start, into the
    // texts before the entry, do not reach this hook.
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Machine::on_code_write),
                this, code_begin, code_end - 1);
  }
  // A hook on each instruction slows the run a lot, so it is installed only on request. Its counts
  // do not depend on the block counts and can be compared with them.
  if (run_.count_every_instruction) {
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::on_instruction), this,
                1, 0);
  }
  // Shifts and rotates by CL: an 8086 does not mask the count to five bits as later processors
  // do, so a count of 32 or more would give another result there.
  for (uint32_t start : sweep.starts) {
    const Instruction instruction =
        decode(&run_.program[image_.header_bytes + start], image_.image_bytes - start);
    if (*instruction.problem == '\0' &&
        (instruction.opcode == 0xD2 || instruction.opcode == 0xD3)) {
      // Begin and end are the same address, so the hook is called for this one shift and costs
      // nothing elsewhere.
      uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(&Machine::on_shift_by_cl), this,
                  image_linear_ + start, image_linear_ + start);
    }
  }
  return true;
}

// ---- The hooks ------------------------------------------------------------------------------

void Machine::on_block(uc_engine*, uint64_t address, uint32_t size, void* self) {
  static_cast<Machine*>(self)->block(address, size);
}

void Machine::on_interrupt(uc_engine*, uint32_t number, void* self) {
  static_cast<Machine*>(self)->interrupt(number);
}

void Machine::on_code_write(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t,
                            void* self) {
  Machine& machine = *static_cast<Machine*>(self);
  machine.fail("a write of " + std::to_string(size) + " bytes into the code at image offset 0x" +
               hex(static_cast<unsigned>(address - machine.image_linear_), 4) + " by " +
               machine.where());
}

void Machine::on_shift_by_cl(uc_engine*, uint64_t address, uint32_t, void* self) {
  Machine& machine = *static_cast<Machine*>(self);
  uint8_t cl = 0;
  uc_reg_read(machine.uc_, UC_X86_REG_CL, &cl);
  const uint32_t at = static_cast<uint32_t>(address);
  // The counts are summed per address for the profile, and a count of 32 or more is reported once
  // per address. With CL = 33 the emulated CPU shifts by 33 & 31 = 1, where an 8086 shifts 33
  // times.
  machine.shift_bits_[at] += cl;
  if (cl >= 32 && machine.reported_.insert(at).second) {
    machine.out_.not_8086.push_back("image 0x" + hex(at - machine.image_linear_, 4) + " (CS:IP " +
                                    machine.where() + ")  shift by CL = " + std::to_string(cl) +
                                    ", which an 8086 does not mask");
  }
}

// The emulator runs each further element of a REP string instruction as the same instruction
// again, right behind it.
void Machine::on_instruction(uc_engine*, uint64_t address, uint32_t, void* self) {
  Machine& machine = *static_cast<Machine*>(self);
  if (address == machine.last_instruction_) {
    ++machine.out_.counted_repeats;
  } else {
    ++machine.out_.counted_instructions;
  }
  machine.last_instruction_ = address;
}

// Called on the first entry to a block. It decodes the bytes from the emulated memory, not from
// the file, so it judges what really runs. Findings go to out_.not_8086 and do not stop the run.
Block& Machine::decode_block(uint64_t address, uint32_t size) {
  Block& block = blocks_[address << 16 | size];
  std::vector<uint8_t> bytes(size);
  uc_mem_read(uc_, address, bytes.data(), size);
  uint32_t at = 0;
  while (at < size) {
    const uint32_t linear_address = static_cast<uint32_t>(address + at);
    const Instruction instruction = decode(bytes.data() + at, size - at);
    // A decoder result of length 0 takes the rest of the block, otherwise the loop would never
    // advance.
    const uint32_t length = instruction.length ? instruction.length : size - at;
    const uint32_t offset = linear_address - image_linear_;
    // An address below the image makes offset wrap to a huge value, so both tests are needed
    // before offset may index sweep_start_.
    const bool in_code =
        linear_address >= image_linear_ + run_.code_start && offset < image_.image_bytes;
    std::string problem = instruction.problem;
    if (problem.empty() && in_code && !sweep_start_[offset]) {
      problem = "not an instruction start of the sweep";
    } else if (problem.empty() && !in_code) {
      problem = "outside the code";
    }
    // The same instruction can lie in several blocks, for instance when a jump enters the middle
    // of one. The set keeps it to one finding per address.
    if (!problem.empty() && reported_.insert(linear_address).second) {
      out_.not_8086.push_back("image 0x" + hex(offset & 0xFFFFF, 4) + " (linear " +
                              hex(linear_address, 5) + ")  " +
                              hex_bytes(bytes.data() + at, length) + "  " + problem);
    }
    block.instructions.push_back({linear_address, instruction});
    at += length;
  }
  // The emulator and the decoder must agree on where the block ends. Bit 31 keeps this kind of
  // finding apart from those for single instructions, whose addresses stay below 1 MB.
  if (at != size && reported_.insert(static_cast<uint32_t>(address) | 0x80000000u).second) {
    out_.not_8086.push_back("linear " + hex(static_cast<unsigned>(address), 5) +
                            "  the table decodes " + std::to_string(at) +
                            " bytes where the emulator ran a block of " + std::to_string(size));
  }
  if (!block.instructions.empty()) {
    const BlockInstruction& last = block.instructions.back();
    block.single_rep = block.instructions.size() == 1 && last.decoded.rep && last.decoded.string;
    block.conditional_end =
        last.decoded.transfer == Transfer::conditional || last.decoded.transfer == Transfer::loop;
    // IP behind the last instruction, from which a relative displacement counts. For a loop at
    // image offset 0x88, linear 0x10188, with CS = 0x1000 and a length of 2, this is 0x18A; a
    // displacement of -5 gives IP 0x185, image offset 0x85. The cast to 16 bits wraps IP within
    // its segment.
    const uint32_t ip_after =
        last.address - uint32_t{reg(UC_X86_REG_CS)} * 16 + last.decoded.length;
    block.target =
        linear(reg(UC_X86_REG_CS), static_cast<uint16_t>(ip_after + last.decoded.displacement));
  }
  return block;
}

// Runs at each block entry, before the block's instructions. The budget ends programs that loop
// forever: with a budget of N, the entry after the Nth fails.
void Machine::block(uint64_t address, uint32_t size) {
  if (++blocks_run_ > run_.block_budget) {
    fail("no end after " + std::to_string(run_.block_budget) + " blocks");
    return;
  }
  const auto found = blocks_.find(address << 16 | size);
  Block& block = found != blocks_.end() ? found->second : decode_block(address, size);
  // Whether a conditional jump was taken shows only now, from where the next block starts.
  if (previous_ && previous_->conditional_end && address == previous_->target) ++previous_->taken;
  // The emulator runs each further element of a REP string instruction as a block of that one
  // instruction, entered from the block that ended with it.
  if (block.single_rep && previous_ && previous_->instructions.back().address == address) {
    ++block.continuations;
  } else {
    ++block.runs;
  }
  previous_ = &block;
  // SP is sampled at block starts only. A push that is popped again within the same block does not
  // show in lowest_sp.
  const uint16_t sp = reg(UC_X86_REG_SP);
  if (sp < out_.lowest_sp) out_.lowest_sp = sp;
}

// ---- DOS ------------------------------------------------------------------------------------

void Machine::interrupt(uint32_t number) {
  if (number == 0x21) {
    dos_call();
  } else if (number == 0x20) {
    out_.exit_status = 0;
    out_.completed = out_.failure.empty();
    uc_emu_stop(uc_);
  } else {
    fail((number == 0 ? std::string("divide error") : "interrupt " + hex(number, 2) + "h") +
         " before " + where());
  }
}

// Reads up to the zero byte, at most 128 characters, so a name without an end cannot run on
// through memory. The offset wraps within its segment.
std::string Machine::read_name(uint16_t segment, uint16_t offset) {
  std::string name;
  for (int i = 0; i < 128; ++i) {
    uint8_t c = 0;
    uc_mem_read(uc_, linear(segment, static_cast<uint16_t>(offset + i)), &c, 1);
    if (c == 0) break;
    name += static_cast<char>(c);
  }
  return name;
}

// A transfer must end within its segment: DX + CX <= 10000h.
bool Machine::transfer_fits(uint8_t function) {
  const uint32_t dx = reg(UC_X86_REG_DX), cx = reg(UC_X86_REG_CX);
  // DX = FF00h with CX = 100h just fits, and CX = 101h fails. The sum is taken in 32 bits, since
  // in 16 it would wrap and pass.
  if (dx + cx <= 0x10000) return true;
  fail("INT 21h/" + hex(function, 2) + "h transfer of " + std::to_string(cx) + " bytes at " +
       hex(reg(UC_X86_REG_DS), 4) + ":" + hex(dx, 4) + " passes its segment's end");
  return false;
}

// The handle in BX, or null if it is out of range or not open. The pointer stays valid because
// handles_ never changes its size.
Handle* Machine::open_handle() {
  const uint16_t number = reg(UC_X86_REG_BX);
  if (number >= kHandles || handles_[number].type == HandleType::free) return nullptr;
  return &handles_[number];
}

void Machine::dos_call() {
  const uint16_t ax = reg(UC_X86_REG_AX);
  const uint8_t function = ax >> 8, al = ax & 0xFF;
  // Success is the default: carry is cleared first, and only dos_error() sets it again.
  set_carry(false);
  const auto unsupported = [&] {
    fail("a DOS request this layer does not serve: AH=" + hex(function, 2) + "h AL=" + hex(al, 2) +
         "h at " + where());
  };
  // Finds the lowest free slot but does not claim it; the slot counts as taken once the caller
  // stores a type other than free. -1 means all are in use.
  const auto allocate = [&]() -> int {
    for (size_t i = 5; i < kHandles; ++i) {
      if (handles_[i].type == HandleType::free) {
        handles_[i] = Handle{};
        return static_cast<int>(i);
      }
    }
    return -1;
  };
  switch (function) {
    case 0x02:
      out_.console += static_cast<char>(reg(UC_X86_REG_DX) & 0xFF);
      break;
    case 0x30:
      set_reg(UC_X86_REG_AX, run_.dos_major);
      set_reg(UC_X86_REG_BX, 0);
      set_reg(UC_X86_REG_CX, 0);
      break;
    case 0x39:
    case 0x3C: {
      const std::string dos_name = read_name(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX));
      const ResolvedName name = resolve(dos_name);
      // A name outside the working directory ends the run instead of returning an error, because a
      // program that tries to create something there has already failed the test.
      if (name.kind == ResolvedName::outside) {
        fail(std::string(function == 0x39 ? "a directory" : "a file") +
             " made outside the working directory: " + dos_name);
        return;
      }
      if (name.kind == ResolvedName::invalid) return dos_error(3);  // path not found
      const std::string parent = parent_of(name.path);
      if (!parent.empty() && !out_.tree.count(parent)) return dos_error(3);
      if (out_.tree.count(name.path + "/")) return dos_error(5);  // access denied
      if (function == 0x39) {
        if (out_.tree.count(name.path)) return dos_error(5);
        out_.tree[name.path + "/"] = "";
        break;
      }
      // The handle is found before the tree is touched, so running out of handles does not empty a
      // file that already exists.
      const int handle = allocate();
      if (handle < 0) return dos_error(4);  // too many open files
      out_.tree[name.path] = "";
      handles_[handle] = {HandleType::created, name.path, 0};
      set_reg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
      break;
    }
    case 0x3D: {
      const std::string dos_name = read_name(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX));
      Handle opened;
      // The program's own path is compared before resolve(), which would call a path from the root
      // outside.
      if (upper(dos_name) == upper(run_.program_path)) {
        opened.type = HandleType::program;
      } else {
        const ResolvedName name = resolve(dos_name);
        // A directory cannot be opened this way: its key ends in '/', so a lookup without it finds
        // nothing.
        if (name.kind != ResolvedName::inside || !out_.tree.count(name.path)) return dos_error(2);
        opened = {HandleType::file, name.path, 0};
      }
      const int handle = allocate();
      if (handle < 0) return dos_error(4);
      handles_[handle] = opened;
      set_reg(UC_X86_REG_AX, static_cast<uint16_t>(handle));
      break;
    }
    case 0x3E: {
      Handle* handle = open_handle();
      if (!handle) return dos_error(6);  // invalid handle
      if (handle->type != HandleType::device) *handle = Handle{};
      break;
    }
    case 0x3F: {
      Handle* handle = open_handle();
      if (!handle) return dos_error(6);
      // Reads on open handles are numbered from 1 across all files, so failing_read picks one read
      // of the whole run and 0 picks none.
      if (++reads_ == run_.failing_read) return dos_error(5);  // access denied: a disk error
      if (handle->type != HandleType::program && handle->type != HandleType::file) {
        return unsupported();
      }
      if (!transfer_fits(function)) return;
      const uint32_t into = linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX));
      // uc_mem_write does not trigger the write hook, so the code range must be checked here. A
      // read that ends exactly at code_start is allowed, and a read of 0 bytes touches nothing.
      if (reg(UC_X86_REG_CX) != 0 && into < image_linear_ + image_.image_bytes &&
          into + reg(UC_X86_REG_CX) > image_linear_ + run_.code_start) {
        return fail("a DOS read into the code at " + hex(into, 5));
      }
      const std::string file_contents =
          handle->type == HandleType::file ? out_.tree[handle->path] : std::string();
      const uint8_t* contents = handle->type == HandleType::program
                                    ? run_.program.data()
                                    : reinterpret_cast<const uint8_t*>(file_contents.data());
      const uint32_t size = handle->type == HandleType::program
                                ? static_cast<uint32_t>(run_.program.size())
                                : static_cast<uint32_t>(file_contents.size());
      const uint32_t wanted = reg(UC_X86_REG_CX);
      // With 100 bytes, position 90 and CX = 32 this gives 10, and the next read gives 0 with
      // carry clear, the DOS sign of the end of a file. The first test also keeps size - position
      // from wrapping after a move past the end.
      const uint32_t count =
          handle->position >= size ? 0 : std::min(wanted, size - handle->position);
      if (count) {
        uc_mem_write(uc_, linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX)),
                     contents + handle->position, count);
      }
      handle->position += count;
      set_reg(UC_X86_REG_AX, static_cast<uint16_t>(count));
      break;
    }
    case 0x40: {
      Handle* handle = open_handle();
      if (!handle) return dos_error(6);
      const uint16_t number = reg(UC_X86_REG_BX);
      const bool console = handle->type == HandleType::device && (number == 1 || number == 2);
      if (handle->type != HandleType::created && !console) return unsupported();
      if (!transfer_fits(function)) return;
      const uint16_t count = reg(UC_X86_REG_CX);
      std::string bytes(count, '\0');
      if (count) {
        uc_mem_read(uc_, linear(reg(UC_X86_REG_DS), reg(UC_X86_REG_DX)), bytes.data(), count);
      }
      if (console) {
        out_.console += bytes;
      } else {
        std::string& file = out_.tree[handle->path];
        if (count == 0) file.resize(handle->position);  // a write of 0 bytes truncates there
        // The size limit plays a full disk. With a limit of 100, position 90 and a count of 32, 10
        // bytes are written and AX returns 10 with carry clear, so the program notices only if it
        // compares AX with CX.
        const uint32_t room =
            handle->position >= run_.file_size_limit ? 0 : run_.file_size_limit - handle->position;
        const uint16_t written = static_cast<uint16_t>(std::min<uint32_t>(count, room));
        if (file.size() < handle->position + written) file.resize(handle->position + written);
        std::copy(bytes.begin(), bytes.begin() + written, file.begin() + handle->position);
        handle->position += written;
        set_reg(UC_X86_REG_AX, written);
        break;
      }
      set_reg(UC_X86_REG_AX, count);
      break;
    }
    case 0x42: {
      Handle* handle = open_handle();
      if (!handle) return dos_error(6);
      if (handle->type != HandleType::program && handle->type != HandleType::file) {
        return unsupported();
      }
      const uint32_t size = handle->type == HandleType::program
                                ? static_cast<uint32_t>(run_.program.size())
                                : static_cast<uint32_t>(out_.tree[handle->path].size());
      uint32_t base = 0;
      if (al == 1) {
        base = handle->position;
      } else if (al == 2) {
        base = size;
      } else if (al != 0) {
        return dos_error(1);  // invalid function
      }
      // The sum is modulo 2^32, so a negative CX:DX moves backwards: FFFF:FFFE from the end gives
      // size - 2. The new position returns in DX:AX, for example 0x12345 as DX = 1 and AX = 2345h.
      handle->position = base + (uint32_t{reg(UC_X86_REG_CX)} << 16 | reg(UC_X86_REG_DX));
      set_reg(UC_X86_REG_AX, handle->position & 0xFFFF);
      set_reg(UC_X86_REG_DX, static_cast<uint16_t>(handle->position >> 16));
      break;
    }
    case 0x4C:
      out_.exit_status = al;
      out_.completed = out_.failure.empty();
      uc_emu_stop(uc_);
      break;
    default:
      unsupported();
  }
}

// ---- The run --------------------------------------------------------------------------------

void Machine::finish() {
  for (auto& [key, block] : blocks_) {
    if (block.runs + block.continuations == 0) continue;
    for (const BlockInstruction& instruction : block.instructions) {
      const uint32_t offset = instruction.address - image_linear_;
      if (instruction.address >= image_linear_ + run_.code_start && offset < image_.image_bytes) {
        out_.executed.insert(offset);
      }
    }
    out_.instructions += block.runs * block.instructions.size();
    if (block.single_rep) out_.string_iterations += block.continuations;
    if (!run_.profile) continue;
    for (const BlockInstruction& instruction : block.instructions) {
      InstructionProfile& profile = out_.profile[instruction.address - image_linear_];
      profile.runs += block.runs;
      if (block.single_rep) profile.iterations += block.continuations;
    }
    // Only the last instruction of a block can branch, so taken belongs to it alone.
    const BlockInstruction& last = block.instructions.back();
    out_.profile[last.address - image_linear_].taken += block.taken;
  }
  if (!run_.profile) return;
  for (const auto& [address, bits] : shift_bits_) {
    out_.profile[address - image_linear_].shift_bits += bits;
  }
}

void Machine::execute() {
  out_.tree = run_.working_directory;
  if (!load()) return;
  // CS = 0x1000 and IP = 0x181 give linear 0x10181, which is image offset 0x81 behind the load
  // address 0x10100.
  const uint64_t start = linear(reg(UC_X86_REG_CS), run_.program[0x14] | run_.program[0x15] << 8);
  // The end address lies behind the mapped memory, and the zeros set no limit on time or count.
  // The run ends through uc_emu_stop in a hook or through a CPU error.
  const uc_err error = uc_emu_start(uc_, start, kMemoryBytes, 0, 0);
  if (error != UC_ERR_OK) {
    if (out_.failure.empty())
      out_.failure = std::string("the CPU stopped: ") + uc_strerror(error) + " at " + where();
    out_.completed = false;
  }
  if (!out_.failure.empty()) out_.completed = false;
  // No exit call set a status and nothing failed, yet the CPU stopped: this too must count as a
  // failure.
  if (out_.exit_status < 0 && out_.failure.empty()) {
    out_.failure = "the program ran off without ending";
  }
  // The counts are summed up for failed runs as well, so they show how far the program came.
  finish();
}

}  // namespace

// Each call builds a fresh machine, so runs share no state. Failures are reported in the outcome's
// failure text, with completed left false.
DosMachineOutcome run_dos_program(const DosMachineRun& run) {
  DosMachineOutcome outcome;
  Machine machine(run, outcome);
  machine.execute();
  return outcome;
}

}  // namespace i8086
