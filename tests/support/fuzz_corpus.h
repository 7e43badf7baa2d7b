// Replaying a fuzz target's corpus folder (tests/fuzz/corpus/NAME) in the unit tests, so that
// every seed and every mended crash keeps passing through its parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tl::test {

using FuzzEntry = int (*)(const std::uint8_t* data, std::size_t size);

// Feeds every file of the folder to `entry`, expecting 0 each time; with prefix_step > 0 also
// every prefix cut at that step (the cut-off answers a dropped connection gives). Returns the
// number of files fed.
int replay_fuzz_corpus(const std::string& name, FuzzEntry entry, std::size_t prefix_step = 0);

}  // namespace tl::test
