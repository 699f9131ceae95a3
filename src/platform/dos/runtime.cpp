// What g++ -m16 code needs besides itself: the three memory routines the
// engine calls, and the C++ ABI's hooks for a program without a heap.
//
// Every string instruction carries addr32 so that it uses ESI, EDI and ECX:
// the data lies beyond 64 KB. The direction flag is clear on every call, as
// the ABI requires.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, std::size_t n) {
  void* r = to;
  std::size_t words = n >> 2;
  std::size_t rest = n & 3;
  asm volatile("addr32 rep movsl\n\tmovl %3, %%ecx\n\taddr32 rep movsb"
               : "+D"(to), "+S"(from), "+c"(words)
               : "r"(rest)
               : "memory");
  return r;
}

void* memset(void* to, int value, std::size_t n) {
  void* r = to;
  asm volatile("addr32 rep stosb" : "+D"(to), "+c"(n) : "a"(value) : "memory");
  return r;
}

void* memmove(void* to, const void* from, std::size_t n) {
  const auto t = reinterpret_cast<std::uintptr_t>(to);
  const auto f = reinterpret_cast<std::uintptr_t>(from);
  if (t <= f || t >= f + n) return memcpy(to, from, n);
  // Overlapping with the destination higher: backwards, last byte first.
  void* r = to;
  auto* last_to = static_cast<std::uint8_t*>(to) + n - 1;
  const auto* last_from = static_cast<const std::uint8_t*>(from) + n - 1;
  asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(last_to), "+S"(last_from), "+c"(n) : : "memory");
  return r;
}

// Pc's vtable names it; no pure virtual function is ever called.
void __cxa_pure_virtual() {
  for (;;) {
  }
}

}  // extern "C"

// The deleting destructors in the vtables name these; nothing is ever
// allocated, so nothing is ever deleted.
void operator delete(void*) noexcept {}
void operator delete(void*, std::size_t) noexcept {}
