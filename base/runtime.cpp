// What the compiler and the standard headers call in an image that has no C library.
#include "base/types.h"

extern "C" {

void* memcpy(void* destination, const void* source, usize size) {
  void* cursor = destination;
  asm volatile("rep movsb" : "+D"(cursor), "+S"(source), "+c"(size) : : "memory");
  return destination;
}

void* memmove(void* destination, const void* source, usize size) {
  if (destination <= source) return memcpy(destination, source, size);
  while (size-- > 0) static_cast<u8*>(destination)[size] = static_cast<const u8*>(source)[size];
  return destination;
}

void* memset(void* destination, int value, usize size) {
  void* cursor = destination;
  asm volatile("rep stosb" : "+D"(cursor), "+c"(size) : "a"(value) : "memory");
  return destination;
}

int memcmp(const void* left, const void* right, usize size) {
  for (usize i = 0; i < size; ++i) {
    if (const int difference = static_cast<const u8*>(left)[i] - static_cast<const u8*>(right)[i]) return difference;
  }
  return 0;
}

usize strlen(const char* text) {
  usize length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

}  // extern "C"

// Reached only by a string_view::substr that starts past the end.
namespace std {
[[noreturn]] void __throw_out_of_range_fmt(const char*, ...) { __builtin_trap(); }
}  // namespace std
