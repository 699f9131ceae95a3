// Turns a file into a C++ source that defines it as an array of bytes.
//
// Usage: embed_bytes IN OUT.cpp NAMESPACE NAME
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: embed_bytes IN OUT.cpp NAMESPACE NAME\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "embed_bytes: cannot read %s\n", argv[1]);
    return 1;
  }
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::FILE* out = std::fopen(argv[2], "w");
  if (out == nullptr) {
    std::fprintf(stderr, "embed_bytes: cannot write %s\n", argv[2]);
    return 1;
  }
  std::fprintf(out, "// Generated from %s; do not edit.\n#include <cstddef>\n#include <cstdint>\n", argv[1]);
  std::fprintf(out, "namespace %s {\nextern const std::size_t %s_size = %zu;\n", argv[3], argv[4], bytes.size());
  std::fprintf(out, "alignas(16) extern const std::uint8_t %s[%zu] = {", argv[4], bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 == 0 ? "\n" : "", bytes[i]);
  std::fprintf(out, "\n};\n}\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
