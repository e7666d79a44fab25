// Memory blocks handed out LocalAlloc-style (security descriptors): every live block is
// known, so LocalSize and LocalFree refuse a pointer that is not one.
#pragma once

#include <cstddef>

namespace standin {

// A zeroed block of `size` bytes, known to LocalSize/LocalFree; null when memory runs out.
void* localAlloc(size_t size);

// The size of the live block `p`; false when `p` is not one.
bool localBlockSize(const void* p, size_t& size);

}  // namespace standin
