#pragma once
// Reads an X window dump as xwd writes it (24- or 32-bit TrueColor, ZPixmap): what the
// whole-program tests see of the X screen, the whole of it (xwd -root) or one window
// (xwd -id). Throws std::runtime_error for anything else.
#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRegion>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace qarn::test {

inline QImage ReadXwd(const QByteArray& data, const std::string& what) {
  auto field = [&](int index) {
    const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + index * 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
  };
  auto shift = [](uint32_t mask) {
    int bits = 0;
    while (mask != 0 && (mask & 1u) == 0) {
      mask >>= 1;
      ++bits;
    }
    return bits;
  };
  if (data.size() < 100) {
    throw std::runtime_error(what + " is no window dump");
  }
  const uint32_t headerSize = field(0);
  const uint32_t format = field(2);
  const uint32_t width = field(4);
  const uint32_t height = field(5);
  const uint32_t byteOrder = field(7);
  const uint32_t bitsPerPixel = field(11);
  const uint32_t bytesPerLine = field(12);
  const uint32_t masks[3] = {field(14), field(15), field(16)};
  const uint32_t colours = field(19);
  if (field(1) != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 || height == 0 ||
      width > 16384 || height > 16384) {
    throw std::runtime_error(what + ": only 24- and 32-bit ZPixmap dumps are read");
  }
  const uint64_t pixels = uint64_t{headerSize} + uint64_t{colours} * 12;
  if (bytesPerLine < width * (bitsPerPixel / 8) || uint64_t(data.size()) < pixels + uint64_t{bytesPerLine} * height) {
    throw std::runtime_error(what + " is cut short");
  }
  QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
  const auto* base = reinterpret_cast<const unsigned char*>(data.constData()) + pixels;
  const int step = static_cast<int>(bitsPerPixel / 8);
  for (uint32_t y = 0; y < height; ++y) {
    const unsigned char* row = base + uint64_t{y} * bytesPerLine;
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(y)));
    for (uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = row + x * static_cast<uint32_t>(step);
      uint32_t v = 0;
      for (int b = 0; b < step; ++b) {
        v |= byteOrder == 0 ? uint32_t{p[b]} << (8 * b) : uint32_t{p[b]} << (8 * (step - 1 - b));
      }
      out[x] = qRgb(static_cast<int>((v & masks[0]) >> shift(masks[0])),
                    static_cast<int>((v & masks[1]) >> shift(masks[1])),
                    static_cast<int>((v & masks[2]) >> shift(masks[2])));
    }
  }
  return image;
}

// How much of `window`, lying at `origin` on `screen`, the screen shows otherwise: the
// points it has on the screen and not under `covered` are compared, and a point differs
// where a colour is off by more than 8 (what a screen's colour depth may round away).
struct ScreenComparison {
  long compared = 0;
  long differing = 0;
};
inline ScreenComparison CompareWithScreen(const QImage& window, const QImage& screen, QPoint origin,
                                          const QRegion& covered = QRegion()) {
  ScreenComparison result;
  for (int y = 0; y < window.height(); ++y) {
    for (int x = 0; x < window.width(); ++x) {
      const QPoint at = origin + QPoint(x, y);
      if (!screen.rect().contains(at) || covered.contains(at))
        continue;
      const QRgb a = window.pixel(x, y);
      const QRgb b = screen.pixel(at);
      ++result.compared;
      result.differing +=
          std::abs(qRed(a) - qRed(b)) > 8 || std::abs(qGreen(a) - qGreen(b)) > 8 || std::abs(qBlue(a) - qBlue(b)) > 8
              ? 1
              : 0;
    }
  }
  return result;
}

}  // namespace qarn::test
