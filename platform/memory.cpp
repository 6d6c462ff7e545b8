/*
 * Turns a byte size into DOS paragraphs and passes freeing on; a zero size still asks for one
 * paragraph.
 */
#include "platform/memory.h"

#include "platform/dos.h"

void* FarAlloc(uint32_t size) { return DosAllocate(size / 16 + 1); }

void FarFree(void* block) { DosFree(block); }

void FarFillWords(void* block, uint32_t n, uint16_t value) {
  uint16_t* words = static_cast<uint16_t*>(block);
  for (uint32_t i = 0; i < n; ++i) words[i] = value;
}
