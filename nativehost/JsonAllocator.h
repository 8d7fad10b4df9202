// The allocator the door hands RapidJSON. RapidJSON does not check what its
// allocator returns; this one raises std::bad_alloc instead of returning null,
// and the door's catch-all answers for the frame.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>

class CJsonAllocator {
public:
  static const bool kNeedFree = true;
  void *Malloc(std::size_t size) {
    if (size == 0)
      return nullptr;
    void *block = std::malloc(size);
    if (block == nullptr)
      throw std::bad_alloc();
    return block;
  }
  void *Realloc(void *block, std::size_t, std::size_t newSize) {
    if (newSize == 0) {
      std::free(block);
      return nullptr;
    }
    // On failure the old block stays with its owner, which frees it.
    void *grown = std::realloc(block, newSize);
    if (grown == nullptr)
      throw std::bad_alloc();
    return grown;
  }
  static void Free(void *block) { std::free(block); }
};
