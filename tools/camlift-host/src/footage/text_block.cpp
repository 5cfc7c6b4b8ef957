/*
 * Moves the texts to a block at least twice as large, so views taken before an Add may dangle.
 */
#include "footage/text_block.h"

#include <algorithm>

namespace camlift_host {

void TextBlock::Grow(std::size_t needed) {
    const std::size_t capacity = std::max(2 * capacity_, needed + 256);
    std::unique_ptr<char[]> bytes(new char[capacity]);
    if (starts.back() > 0) std::memcpy(bytes.get(), bytes_.get(), starts.back());
    bytes_ = std::move(bytes);
    capacity_ = capacity;
}

}  // namespace camlift_host
