// The regions of the memory plan in real mode, and the environment block behind the PSP.
#include "platform/dos/dos_segments.h"
#include "platform/dos_services.h"

// The near area for the decoding tables, placed by dos_stub.ld behind the stack.
extern uint8_t dos_table_area[];

DirectoryBytes dos_directory_buffer() {
  dos_load_fs(dos_directory_segment());
  return nullptr;
}

WindowBytes dos_input_window() {
  return nullptr;
}

OutputBytes dos_output_buffer() {
  dos_load_fs(dos_output_segment());
  return nullptr;
}

TableRegion* dos_table_region() {
  return reinterpret_cast<TableRegion*>(dos_table_area);
}

// The block's length comes from the memory control block in the paragraph below it, which DOS
// keeps for every block it hands out. Without an environment, or with no sign of a control block
// there, the length is 0 and the core falls back on builtin_name.
EnvironmentView dos_environment() {
  const uint16_t environment_segment = *reinterpret_cast<const uint16_t*>(0x2C);
  uint16_t length = 0;
  if (environment_segment != 0) {
    dos_load_fs(environment_segment - 1);
    const SELFEXTRACT_SEGMENT_FS uint8_t* control_block = nullptr;
    const uint8_t kind = control_block[0];
    const uint16_t paragraphs = control_block[3] | control_block[4] << 8;
    if (kind == 'M' || kind == 'Z') length = paragraphs >= 0x1000 ? 0xFFFF : paragraphs << 4;
    dos_load_fs(environment_segment);
  }
  return {nullptr, length};
}
