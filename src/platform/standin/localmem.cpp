// LocalSize and LocalFree over the stand-in's block table (see localmem.h).
#include "platform/standin/localmem.h"

#include "platform/standin/security.h"

#include <cstdlib>
#include <map>
#include <mutex>

namespace {

// Guards g_localBlocks, which maps each live block's address to the size asked for.
std::mutex g_localMutex;
std::map<void*, size_t> g_localBlocks;

}  // namespace

void* standin::localAlloc(size_t size)
{
    // A zero-byte request still gets a distinct non-null block, but 0 is recorded as its size.
    void* block = calloc(1, size ? size : 1);
    if (!block)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_localMutex);
    g_localBlocks[block] = size;
    return block;
}


bool standin::localBlockSize(const void* p, size_t& size)
{
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = g_localBlocks.find(const_cast<void*>(p));
    if (it == g_localBlocks.end())
        return false;
    size = it->second;
    return true;
}

// Returns 0 for an unknown block. Since a zero-size block also gives 0, the last error tells the
// two cases apart.
extern "C" SIZE_T WINAPI LocalSize(HLOCAL block)
{
    std::lock_guard<std::mutex> lock(g_localMutex);
    auto it = g_localBlocks.find(block);
    if (it == g_localBlocks.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return it->second;
}

// Null is a no-op. An unknown pointer is returned unchanged with ERROR_INVALID_HANDLE, since a
// non-null result signals failure.
extern "C" HLOCAL WINAPI LocalFree(HLOCAL block)
{
    if (!block)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(g_localMutex);
        auto it = g_localBlocks.find(block);
        if (it == g_localBlocks.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return block;
        }
        // The entry is erased under the lock, and the memory is freed after the lock is released.
        g_localBlocks.erase(it);
    }
    free(block);
    return nullptr;
}

