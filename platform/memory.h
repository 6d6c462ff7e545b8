// Far memory blocks, sized the way DOS hands them out.
#pragma once
#include <cstdint>

// size / 16 + 1 paragraphs from DOS (one more than the quotient, also for
// multiples of 16); the pointer addresses offset 0 of the block. Null when
// DOS refuses.
void* FarAlloc(uint32_t size);
void FarFree(void* block);
// Stores `value` into `n` consecutive 16-bit words from the block's start.
void FarFillWords(void* block, uint32_t n, uint16_t value);
