// Alt-O: the directory rewritten in a chosen order, without its free slots.
#pragma once

#include <cstdint>
#include <vector>

#include "directory/phone_directory.h"

namespace zx::directory {

// Choices 1..7 of the sort menu; any other choice keeps the order.
bool SortsBefore(const DirEntry& a, const DirEntry& b, int choice);
// The date key: a century mark, the year, then the whole date with a blank month digit as 0, so that
// 2000 and later follow 1999.
std::string DateKey(const DirEntry& e);
// Stable, as the pairwise exchange of neighbours the order was first defined by.
void SortEntries(std::vector<DirEntry>& entries, int choice);

void SortDirectory();

}  // namespace zx::directory
