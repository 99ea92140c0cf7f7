// The DOS services on which the stub core rests: every outside effect of the core goes through
// here.
//
// An implementation provides exactly the procedures declared below. Three exist: POSIX for the
// host program (platform/posix), an in-memory one with injected faults for tests (platform/memory)
// and INT 21h for the real-mode build of the core (platform/dos). They are chosen at link time, so
// the core calls plain procedures and needs no function pointers.
//
// The core reaches its three 64 KB regions only through the pointer types named here. On the host
// they are ordinary pointers; in the real-mode build each region lives in a segment of its own and
// the types carry that segment. Offsets into a region are 16-bit, so an access can never leave it.
#ifndef SELFEXTRACT_PLATFORM_DOS_SERVICES_H_
#define SELFEXTRACT_PLATFORM_DOS_SERVICES_H_

#include <stdint.h>

// ---- Calling convention ----------------------------------------------------------------------

// The real-mode build passes the arguments of the core's own procedures in up to five registers
// (regcall, the build's default; see platform/dos/CMakeLists.txt). What is marked with
// SELFEXTRACT_PLATFORM_CALL meets assembly, dos_services.S or dos_start.S, and keeps the C
// convention those are written for: arguments in EAX, EDX and ECX (-mregparm=3).
#if defined(SELFEXTRACT_DOS)
#define SELFEXTRACT_PLATFORM_CALL __attribute__((cdecl))
#else
#define SELFEXTRACT_PLATFORM_CALL
#endif

// The core's entry, called by the platform once the regions are reserved (driver/run_state.h).
SELFEXTRACT_PLATFORM_CALL void run_stub();

// A local of which only one instance is ever live (the run's record, a block's, the bit window of
// the block): in real mode it is static near data, which the code reaches by its 16-bit address
// alone, with no base register, and which takes no stack. On the host it is an ordinary local.
#if defined(SELFEXTRACT_DOS)
#define SELFEXTRACT_SINGLE_INSTANCE static
#else
#define SELFEXTRACT_SINGLE_INSTANCE
#endif

// ---- Regions ---------------------------------------------------------------------------------

// Each region is exactly 65,536 bytes, so any uint16_t offset stays inside it.
#if defined(SELFEXTRACT_DOS)
// Real mode (clang++ -m16): each far region sits at offset 0 of a segment of its own, and the
// pointer type names the segment register that reaches it (address space 256 is GS, 257 is FS).
// A pointer is a 16-bit offset held in 32 bits; a uint16_t index keeps every access in its segment.
// GS holds input_window for the whole run. FS is shared by the regions that are never in use at
// the same time: the environment block (before the archive is opened), directory_buffer (loading
// and the walk) and output_buffer (inside unpack_block). dos_environment, dos_directory_buffer
// and dos_output_buffer each load FS with their own segment, so a pointer from one of them is
// good only until another of the three is called: the core fetches the directory pointer again
// after every unpack_block. TableRegion lies in the near segment; TableRegion* stays near.
// A struct cannot be copied to or from a far region, and a far pointer does not convert to a
// near one: only byte and word accesses through these types reach the regions. The compiler may
// fuse neighbouring byte accesses into a wider one; such an access covers only bytes the code
// reaches one by one, each inside its segment, so it stays inside too. The core reads big-endian
// numbers by a loop, which gives the compiler nothing to turn into bswap (a 486 instruction);
// tests/dos checks that the code holds none.
#define SELFEXTRACT_SEGMENT_GS __attribute__((address_space(256)))
#define SELFEXTRACT_SEGMENT_FS __attribute__((address_space(257)))
typedef SELFEXTRACT_SEGMENT_FS uint8_t* DirectoryBytes;
typedef SELFEXTRACT_SEGMENT_GS uint8_t* WindowBytes;
typedef SELFEXTRACT_SEGMENT_FS uint8_t* OutputBytes;
typedef const SELFEXTRACT_SEGMENT_FS uint8_t* EnvironmentBytes;
#elif defined(SELFEXTRACT_CHECKED_REGIONS)
// The host build that checks every region access as the real-mode build would make it: a pointer
// is a region and an offset into it, and each access must lie inside the region's 64 KB segment
// for its whole width, or dos_region_fault ends the process. The real-mode pointers are 16-bit
// offsets held in 32 bits, so an address computed past 0xFFFF stays past it (no wrap at 16 bits)
// and faults on the CPU; the offset here is as wide. Arithmetic alone is not checked: only the
// access is, as on the CPU. There is no conversion to a plain pointer, so the core has no
// unchecked way in; host code reaches the bytes through host_bytes (platform/host_regions.h).
enum RegionName : uint8_t { kDirectoryRegion, kWindowRegion, kOutputRegion, kEnvironmentRegion };

[[noreturn]] void dos_region_fault(RegionName region, int64_t offset, uint32_t width);

template <typename Byte, RegionName kRegion>
class CheckedRegionBytes {
 public:
  CheckedRegionBytes() = default;
  CheckedRegionBytes(Byte* region) : base_(region), offset_(0) {}  // the region's offset 0
  CheckedRegionBytes(Byte* base, int64_t offset) : base_(base), offset_(offset) {}

  Byte& operator[](int64_t index) const { return at(offset_ + index, 1); }
  Byte& operator*() const { return at(offset_, 1); }
  CheckedRegionBytes operator+(int64_t count) const { return {base_, offset_ + count}; }
  CheckedRegionBytes operator-(int64_t count) const { return {base_, offset_ - count}; }
  CheckedRegionBytes& operator+=(int64_t count) {
    offset_ += count;
    return *this;
  }
  CheckedRegionBytes& operator++() {
    ++offset_;
    return *this;
  }
  // The word access at index: both bytes must lie inside the segment.
  Byte* word_at(int64_t index) const {
    Byte& first = at(offset_ + index, 2);
    return &first;
  }
  // Host code (platforms, tests) takes the plain address through host_bytes.
  Byte* host_pointer() const { return base_ + offset_; }

 private:
  Byte& at(int64_t offset, uint32_t width) const {
    if (offset < 0 || offset + width > 65536) dos_region_fault(kRegion, offset, width);
    return base_[offset];
  }

  Byte* base_ = nullptr;
  int64_t offset_ = 0;
};

typedef CheckedRegionBytes<uint8_t, kDirectoryRegion> DirectoryBytes;
typedef CheckedRegionBytes<uint8_t, kWindowRegion> WindowBytes;
typedef CheckedRegionBytes<uint8_t, kOutputRegion> OutputBytes;
typedef CheckedRegionBytes<const uint8_t, kEnvironmentRegion> EnvironmentBytes;
#else
typedef uint8_t* DirectoryBytes;          // directory_buffer: trailer, archive header and directory
typedef uint8_t* WindowBytes;             // input_window: packed bytes read from the archive
typedef uint8_t* OutputBytes;             // output_buffer: decoded bytes and their history
typedef const uint8_t* EnvironmentBytes;  // the DOS environment block, read only
#endif

struct TableRegion;  // the decoding tables and crc_table (unpack/stream_state.h)

// The regions are reserved once by the platform, before the core starts, and never move.
#if defined(SELFEXTRACT_DOS)
// In real mode every region pointer is offset 0, a constant the compiler sees, and the tables
// lie at a fixed place of the near segment. GS holds input_window from start-up on. The other
// two load FS with their segment, which lies 64 KB below input_window (directory_buffer) or above
// it (output_buffer, see dos_stub.ld); the memory clobber keeps every access through FS on its
// side of the switch.
inline DirectoryBytes dos_directory_buffer() {
  uint16_t segment;
  asm volatile("mov %%gs, %0\n\tsub $0x1000, %0\n\tmov %0, %%fs" : "=r"(segment) : : "memory");
  return 0;
}
inline OutputBytes dos_output_buffer() {
  uint16_t segment;
  asm volatile("mov %%gs, %0\n\tadd $0x1000, %0\n\tmov %0, %%fs" : "=r"(segment) : : "memory");
  return 0;
}
extern "C" TableRegion dos_table_area;  // placed by dos_stub.ld
inline WindowBytes dos_input_window() {
  return 0;
}
inline TableRegion* dos_table_region() {
  return &dos_table_area;
}
#else
DirectoryBytes dos_directory_buffer();
OutputBytes dos_output_buffer();
WindowBytes dos_input_window();
TableRegion* dos_table_region();
#endif

// ---- Services --------------------------------------------------------------------------------

typedef uint16_t FileHandle;

// Every operation that can fail reports failure separately from its result.
struct HandleResult {
  FileHandle handle;
  bool failed;
};
struct CountResult {
  uint16_t count;  // bytes actually moved; meaningful only when !failed
  bool failed;
};

enum SeekOrigin : uint8_t { kSeekFromStart = 0, kSeekFromEnd = 2 };

// Major DOS version; below 3 means no program path behind the environment block.
SELFEXTRACT_PLATFORM_CALL uint8_t dos_get_version();

// Opens the NUL-terminated DOS path for reading.
SELFEXTRACT_PLATFORM_CALL HandleResult dos_open_read(const uint8_t* path);

// Creates the file at the NUL-terminated DOS path, empty; an existing file is truncated.
SELFEXTRACT_PLATFORM_CALL HandleResult dos_create(const uint8_t* path);

SELFEXTRACT_PLATFORM_CALL void dos_close(FileHandle handle);

// Moves the position of the handle. From the start, the 32 bits of offset are an unsigned
// position (up to 4 GB - 1), as DOS takes them; from the end, a signed distance. There is no
// result: a position past the end of the file shows up as a read that delivers fewer bytes than
// asked.
SELFEXTRACT_PLATFORM_CALL void dos_seek(FileHandle handle, SeekOrigin origin, int32_t offset);

// Reads up to count bytes into a region at offset. The caller keeps offset + count <= 65,536.
SELFEXTRACT_PLATFORM_CALL CountResult dos_read_directory(FileHandle handle, uint16_t offset,
                                                         uint16_t count);
SELFEXTRACT_PLATFORM_CALL CountResult dos_read_window(FileHandle handle, uint16_t offset,
                                                      uint16_t count);

// Writes count bytes from the start of a region. A count of 0 leaves the file unchanged.
SELFEXTRACT_PLATFORM_CALL CountResult dos_write_window(FileHandle handle, uint16_t count);
SELFEXTRACT_PLATFORM_CALL CountResult dos_write_output(FileHandle handle, uint16_t count);

// Makes a directory at the NUL-terminated DOS path. Failure is ignored by every caller.
SELFEXTRACT_PLATFORM_CALL void dos_make_directory(const uint8_t* path);

// Writes one byte to standard output. An implementation may buffer; it flushes in
// dos_console_flush and before the process ends.
SELFEXTRACT_PLATFORM_CALL void dos_put_byte(uint8_t byte);

// Makes everything written by dos_put_byte visible. The core calls it before it reads a packed
// block, so that the name of the entry is on the screen while the entry unpacks. It is a no-op
// where dos_put_byte does not buffer.
#if defined(SELFEXTRACT_DOS)
inline void dos_console_flush() {}  // function 02h writes at once
#else
void dos_console_flush();
#endif

// Ends the process with the 8-bit code; open handles are closed. Under the in-memory platform
// the call records the code and returns, and the caller returns to the test at once.
SELFEXTRACT_PLATFORM_CALL void dos_terminate(uint8_t code);

// Copies the command tail text into dest: at most 127 bytes, the last of them a CR (0x0D).
SELFEXTRACT_PLATFORM_CALL void dos_command_tail(uint8_t* dest);

// The environment block and its length in bytes. From DOS 3.0 on, the program path stands behind
// it (see find_own_path); a scan never reads past length.
struct EnvironmentView {
  EnvironmentBytes bytes;
  uint16_t length;
};
#if defined(SELFEXTRACT_DOS)
// In real mode FS is loaded with the block's segment and the block starts at its offset 0.
SELFEXTRACT_PLATFORM_CALL uint16_t dos_environment_length();
inline EnvironmentView dos_environment() {
  return EnvironmentView{0, dos_environment_length()};
}
#else
EnvironmentView dos_environment();
#endif

#endif  // SELFEXTRACT_PLATFORM_DOS_SERVICES_H_
