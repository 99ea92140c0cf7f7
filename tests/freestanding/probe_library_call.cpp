// A core object gone wrong on purpose: it calls the C library. The check must name memcpy.
#include <stddef.h>

extern "C" void* memcpy(void* target, const void* source, size_t count);

void probe_copy(char* target, const char* source, size_t count) {
  memcpy(target, source, count);
}
