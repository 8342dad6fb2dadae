#pragma once
// Score archives made in memory for the tests and the benchmark: tar archives written
// with libarchive (optionally gzip-filtered) holding PNG pages drawn with QImage.

#include <archive.h>
#include <archive_entry.h>

#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qarn::test {

struct TarMember {
  std::string name;
  std::vector<std::uint8_t> bytes;
  // Written as this many zero bytes instead of `bytes` (a member that expands a lot).
  std::uint64_t zeros = 0;
};

inline std::vector<std::uint8_t> MakeTar(const std::vector<TarMember>& members, bool gzip = false) {
  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (gzip) {
    archive_write_add_filter_gzip(writer);
  }
  archive_write_set_bytes_in_last_block(writer, 1);
  // Written through a growing buffer: open_memory needs its size up front.
  struct Sink {
    std::vector<std::uint8_t> data;
  } sink;
  archive_write_open(
      writer, &sink, nullptr,
      [](struct archive*, void* context, const void* buffer, size_t length) -> la_ssize_t {
        auto* s = static_cast<Sink*>(context);
        const auto* bytes = static_cast<const std::uint8_t*>(buffer);
        s->data.insert(s->data.end(), bytes, bytes + length);
        return static_cast<la_ssize_t>(length);
      },
      nullptr);
  for (const TarMember& member : members) {
    struct archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    const std::uint64_t size = member.zeros > 0 ? member.zeros : member.bytes.size();
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_write_header(writer, entry);
    if (member.zeros > 0) {
      const std::vector<std::uint8_t> chunk(std::size_t{1} << 20, 0);
      for (std::uint64_t left = member.zeros; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        archive_write_data(writer, chunk.data(), n);
        left -= n;
      }
    } else if (!member.bytes.empty()) {
      archive_write_data(writer, member.bytes.data(), member.bytes.size());
    }
    archive_entry_free(entry);
  }
  archive_write_close(writer);
  archive_write_free(writer);
  return std::move(sink.data);
}

// A page: white paper, a few staves and its number in large figures, so a picture
// shows which page is on screen. `speckle` (0..1) greys that share of the pixels at
// random, as a scanned page has them, so the PNG is about as large as a real one.
inline std::vector<std::uint8_t> MakePng(int width, int height, int number, double speckle = 0.0) {
  QImage image(width, height, QImage::Format_Grayscale8);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 1));
    const int margin = width / 12;
    for (int staff = 0; staff < 8; ++staff) {
      const int top = height / 10 + staff * (height / 11);
      for (int line = 0; line < 5; ++line) {
        const int y = top + line * (height / 110 + 2);
        painter.drawLine(margin, y, width - margin, y);
      }
    }
    QFont font = painter.font();
    font.setPixelSize(std::max(12, height / 14));
    painter.setFont(font);
    painter.drawText(QRect(0, height - height / 10, width, height / 12), Qt::AlignCenter, QString::number(number));
  }
  if (speckle > 0.0) {
    std::uint32_t seed = static_cast<std::uint32_t>(number) * 2654435761u + 1u;
    const auto threshold = static_cast<std::uint32_t>(speckle * 4294967295.0);
    for (int y = 0; y < height; ++y) {
      std::uint8_t* line = image.scanLine(y);
      for (int x = 0; x < width; ++x) {
        seed = seed * 1664525u + 1013904223u;
        if (seed < threshold) {
          line[x] = static_cast<std::uint8_t>(160 + (seed >> 8) % 90);
        }
      }
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) {
    throw std::runtime_error("the test page could not be written as PNG");
  }
  return {bytes.begin(), bytes.end()};
}

}  // namespace qarn::test
