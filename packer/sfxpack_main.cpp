// sfxpack: makes, lists and tests self-extracting files.
#include <cstdio>

int main() {
  std::fprintf(stderr, "sfxpack: not yet\n");
  return 2;
}
