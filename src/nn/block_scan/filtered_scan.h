// The block scan through the distance filter (distance_filter.h): per
// tile of training records and block of test records, the approximate
// products, then the exact distance, summed as the tiles sum it, of every
// pair within its threshold, offered to the lists in increasing record
// order as the exact tiles offer it.
#ifndef QUORBEL_NN_FILTERED_SCAN_H
#define QUORBEL_NN_FILTERED_SCAN_H

#include <cstdint>

namespace quorbel {

struct BlockScan;

// Offers the training records from .. to - 1 to the lists of the chunk's
// test records first .. first + rows - 1 (first a whole number of blocks,
// rows at most chunk_rows), through the scan's open filter.
void filter_chunk_span(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t from, uint32_t to);

// A set against itself: offers the pairs of the block's records first ..
// first + rows - 1 (rows at most product_rows) with the records begin ..
// end - 1, all after the block, to both lists, each list in increasing
// order as the exact tiles offer them.
void filter_block_pairs(BlockScan &scan, uint32_t first, uint32_t rows, uint32_t begin, uint32_t end);

}  // namespace quorbel

#endif
