// The score archive comes from the show server: whatever its bytes (any tar variant,
// any compression libarchive recognises, damaged or hostile members), reading it never
// crashes, never keeps more than the caps allow, and gives pages in number order, each
// named "*.png" with the number of its name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "app/content/score/score_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small caps, so inputs that expand hugely are cut at once and the run stays fast.
  qarn::content::ScoreLimits limits;
  limits.maxPageBytes = 1 << 20;
  limits.maxTotalBytes = 4 << 20;
  const auto archive = qarn::content::ReadScoreArchive(std::span<const std::uint8_t>(data, size), limits);
  std::uint64_t total = 0;
  int previous = -1;
  for (const auto& page : archive.pages) {
    total += page.png.size();
    if (page.png.size() > limits.maxPageBytes || page.number < previous ||
        page.number != qarn::content::PageNumberOfName(page.name) || page.name.size() < 4 ||
        page.name.compare(page.name.size() - 4, 4, ".png") != 0) {
      std::abort();
    }
    previous = page.number;
  }
  if (total > limits.maxTotalBytes || (!archive.opened && !archive.pages.empty())) {
    std::abort();
  }
  return 0;
}
