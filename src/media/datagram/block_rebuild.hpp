#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "media/datagram/reed_solomon.hpp"
#include "platform/error.hpp"

namespace tavren::media {

// One FEC block's bytes from its K + M slots: the missing data shards restored, the K data
// shards laid end to end and cut to `block_len`. The slots are left as they are, since
// they still count for the loss figures. `codes` keeps the codes of recent block shapes;
// without it the code is made for this rebuild alone.
Result<std::vector<uint8_t>> reconstruct_block(size_t data_shards, size_t parity_shards,
                                               size_t block_len, std::span<const ShardSlot> slots,
                                               ReedSolomonCodes* codes = nullptr,
                                               GfKernel kernel = best_own_gf_kernel());

}  // namespace tavren::media
