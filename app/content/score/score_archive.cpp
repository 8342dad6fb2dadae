/*
 * Turns the bytes of a tar archive in memory into a list of pages sorted by number, and separately
 * checks the chunk structure of a PNG. ReadScoreArchive makes one forward pass: a member's header
 * is read first, then its data blocks are copied into a page, and the page joins the result only
 * once its data has ended. Problems become warning lines, and pages finished earlier stay in the
 * result. The reader does not call PngDamage, so a caller that wants to know whether a page is
 * sound runs it on that page's bytes.
 */
#include "app/content/score/score_archive.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>

namespace qarn::content {
namespace {

struct ArchiveDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};

// libarchive returns null when it has no error text, and building a std::string from null is
// undefined, hence the fallback.
std::string ErrorText(archive* reader) {
  const char* text = archive_error_string(reader);
  return text != nullptr ? std::string(text) : std::string("unknown error");
}

bool EndsWithPng(std::string_view name) {
  constexpr std::string_view kSuffix = ".png";
  return name.size() >= kSuffix.size() && name.substr(name.size() - kSuffix.size()) == kSuffix;
}

// PNG stores its numbers with the most significant byte first: 00 00 00 0D gives 13. Each byte is
// widened before the shift, so a first byte of 0x80 or more does not land in the sign bit of an
// int.
std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

}  // namespace

std::string PngDamage(std::span<const std::uint8_t> png) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < sizeof kSignature || !std::equal(std::begin(kSignature), std::end(kSignature), png.begin())) {
    return "it is not a PNG image";
  }
  // Chunks: length, type, data, and the CRC of type and data. A flipped bit anywhere
  // in a chunk fails its CRC; the image ends with its IEND chunk.
  std::size_t at = sizeof kSignature;
  // A chunk without data takes 12 bytes: 4 of length, 4 of type, 4 of CRC. `at` never passes
  // png.size(), so the unsigned subtraction cannot wrap.
  while (png.size() - at >= 12) {
    const std::uint32_t length = BigEndian32(png.data() + at);
    // Subtracting keeps a huge length from overflowing a sum. In a 45-byte image with `at` at 8, a
    // chunk may hold up to 25 data bytes.
    if (length > png.size() - at - 12) {
      return "a chunk runs past the end of the image";
    }
    const std::uint8_t* type = png.data() + at + 4;
    // The CRC leaves out the length field, so it starts at the type and covers length + 4 bytes;
    // the stored value follows directly.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(length + 4));
    if (crc != BigEndian32(type + 4 + length)) {
      return "a chunk fails its checksum";
    }
    // `type` still points at the chunk just checked, so advancing first does not disturb the IEND
    // test. Bytes after IEND are not looked at.
    at += 12 + std::size_t{length};
    if (std::equal(type, type + 4, "IEND")) {
      return {};
    }
  }
  return "the image is cut short";
}

int PageNumberOfName(std::string_view name) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto first = std::find_if(name.begin(), name.end(), isDigit);
  if (first == name.end()) {
    return 0;
  }
  const auto last = std::find_if_not(first, name.end(), isDigit);
  int number = 0;
  // The end pointer is computed from `first`, because `last` may be name.end(), which must not be
  // dereferenced. "page12_v3.png" gives 12.
  const auto [end, error] = std::from_chars(&*first, &*first + (last - first), number);
  (void)end;
  // On overflow from_chars leaves `number` at 0, which would sort the page first instead of last.
  if (error == std::errc::result_out_of_range) {
    return std::numeric_limits<int>::max();
  }
  return number;
}

ScoreArchive ReadScoreArchive(std::span<const std::uint8_t> bytes, const ScoreLimits& limits) {
  ScoreArchive result;
  std::unique_ptr<archive, ArchiveDeleter> reader(archive_read_new());
  if (!reader) {
    result.warnings.emplace_back("Failed to make an archive reader.");
    return result;
  }
  if (archive_read_support_format_tar(reader.get()) != ARCHIVE_OK) {
    result.warnings.emplace_back("Failed to add TAR Support.");
    return result;
  }
  // Filters that need an outside program answer ARCHIVE_WARN; the built-in ones are there.
  if (archive_read_support_filter_all(reader.get()) < ARCHIVE_WARN) {
    result.warnings.emplace_back("Failed to add ALL Support.");
    return result;
  }
  // The reader works on the caller's bytes without copying them, so they must stay valid until it
  // is freed on return.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
    result.warnings.emplace_back("Failed to open in-memory archive: " + ErrorText(reader.get()));
    return result;
  }
  result.opened = true;

  std::uint64_t total = 0;
  archive_entry* entry = nullptr;
  bool stop = false;
  while (!stop) {
    const int header = archive_read_next_header(reader.get(), &entry);
    if (header == ARCHIVE_EOF) {
      break;
    }
    if (header != ARCHIVE_OK && header != ARCHIVE_WARN) {
      // A damaged header (a flipped byte fails the tar checksum: ARCHIVE_RETRY) ends
      // the reading.
      result.warnings.push_back("The score archive is damaged" +
                                (result.pages.empty() ? std::string() : " after page " + result.pages.back().name) +
                                ": " + ErrorText(reader.get()));
      break;
    }
    const char* path = archive_entry_pathname(entry);
    const std::string_view name = path != nullptr ? std::string_view(path) : std::string_view();
    if (!EndsWithPng(name)) {
      continue;
    }
    ScorePage page;
    page.number = PageNumberOfName(name);
    // `name` points into the entry, which the next header overwrites, so the page keeps its own
    // copy.
    page.name = std::string(name);
    // The header's size is only a hint (sparse and damaged members differ), so the data
    // read is what counts against the caps; a declared size over a cap stops at once.
    if (archive_entry_size_is_set(entry) != 0) {
      // A negative size is raised to 0 first, since the cast would turn it into an enormous one.
      const auto declared = static_cast<std::uint64_t>(std::max<la_int64_t>(archive_entry_size(entry), 0));
      // `total` counts finished pages only. With 500 MiB kept, a page declaring 20 MiB passes the
      // default total of 512 MiB.
      if (declared > limits.maxPageBytes || total + declared > limits.maxTotalBytes) {
        result.warnings.push_back("The score page " + page.name + " is larger than a page may be; reading stopped.");
        break;
      }
    }
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(reader.get(), &block, &size, &offset);
      if (status == ARCHIVE_EOF) {
        break;
      }
      if ((status != ARCHIVE_OK && status != ARCHIVE_WARN) || offset < 0) {
        result.warnings.push_back("The score page " + page.name + " is damaged: " + ErrorText(reader.get()));
        // A break here leaves only the block loop; `stop` ends the member loop too, and the
        // half-read page is dropped.
        stop = true;
        break;
      }
      const std::uint64_t end = static_cast<std::uint64_t>(offset) + size;
      // Tested before the resize below, so no memory is taken for data over a cap.
      if (end > limits.maxPageBytes || total + end > limits.maxTotalBytes) {
        result.warnings.push_back("The score page " + page.name +
                                  " expands beyond what a score may hold; reading stopped.");
        stop = true;
        break;
      }
      // A block may start past the bytes held so far, and resize fills the gap with zeros: 100
      // bytes held and 50 more at offset 200 make 250, with 100 to 199 zero.
      if (end > page.png.size()) {
        page.png.resize(end);
      }
      if (size > 0) {
        std::copy_n(static_cast<const std::uint8_t*>(block), size, page.png.begin() + offset);
      }
    }
    if (stop) {
      break;
    }
    total += page.png.size();
    result.pages.push_back(std::move(page));
  }
  std::stable_sort(result.pages.begin(), result.pages.end(),
                   [](const ScorePage& a, const ScorePage& b) { return a.number < b.number; });
  return result;
}

}  // namespace qarn::content
