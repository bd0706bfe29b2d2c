/*
 * Hands out the wired memory blocks, refusing to dereference a pointer never set.
 */
#include "context.hpp"

#include <stdexcept>

namespace sysvane {

platform::MemoryBlocks& Context::memoryBlocks() const {
    if (!memoryBlocks_) throw std::logic_error("no memory blocks were wired into the context");
    return *memoryBlocks_;
}

}  // namespace sysvane
