// Reads an X window dump (xwd, 24- or 32-bit TrueColor, ZPixmap) for the user-walk
// script: saves it as PNG, or answers questions about a rectangle of it, so the script
// can wait for what a user would see.
//
//   walk_shot png IN.xwd OUT.png                       the picture as PNG
//   walk_shot count IN.xwd X Y W H RRGGBB TOLERANCE    pixels of the rectangle within
//                                                      TOLERANCE of the colour (per channel)
//   walk_shot differ A.xwd B.xwd X Y W H               pixels of the rectangle that differ
//   walk_shot pixel IN.xwd X Y                         the colour there, as RRGGBB
//   walk_shot lines BEFORE.xwd AFTER.xwd X0 X1 Y0 Y1   among the pixels of AFTER that
//                                                      differ from BEFORE (a list opened)
//                                                      in the columns X0 to X1, rows Y0
//                                                      to Y1 left out (the box itself):
//                                                      the lines of text, and where the
//                                                      change lies (LINES X Y W H)
//
// Prints the number asked for; exit code 1 with the reason on standard error for a
// file it cannot read.
#include <QColor>
#include <QFile>
#include <QImage>
#include <QRect>

#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

uint32_t Field(const QByteArray& data, int index) {
  const auto* p = reinterpret_cast<const unsigned char*>(data.constData()) + index * 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

int Shift(uint32_t mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1u) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

QImage ReadXwd(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(std::string("cannot open ") + path);
  }
  const QByteArray data = file.readAll();
  if (data.size() < 100) {
    throw std::runtime_error(std::string(path) + " is no window dump");
  }
  const uint32_t headerSize = Field(data, 0);
  const uint32_t format = Field(data, 2);
  const uint32_t width = Field(data, 4);
  const uint32_t height = Field(data, 5);
  const uint32_t byteOrder = Field(data, 7);
  const uint32_t bitsPerPixel = Field(data, 11);
  const uint32_t bytesPerLine = Field(data, 12);
  const uint32_t masks[3] = {Field(data, 14), Field(data, 15), Field(data, 16)};
  const uint32_t colours = Field(data, 19);
  if (Field(data, 1) != 7 || format != 2 || (bitsPerPixel != 32 && bitsPerPixel != 24) || width == 0 ||
      height == 0 || width > 16384 || height > 16384) {
    throw std::runtime_error(std::string(path) + ": only 24- and 32-bit ZPixmap dumps are read");
  }
  const uint64_t pixels = uint64_t{headerSize} + uint64_t{colours} * 12;
  if (bytesPerLine < width * (bitsPerPixel / 8) ||
      uint64_t(data.size()) < pixels + uint64_t{bytesPerLine} * height) {
    throw std::runtime_error(std::string(path) + " is cut short");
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
      out[x] = qRgb(static_cast<int>((v & masks[0]) >> Shift(masks[0])),
                    static_cast<int>((v & masks[1]) >> Shift(masks[1])),
                    static_cast<int>((v & masks[2]) >> Shift(masks[2])));
    }
  }
  return image;
}

int Luma(QRgb p) { return (qRed(p) * 299 + qGreen(p) * 587 + qBlue(p) * 114) / 1000; }

// Lines of text among the pixels of `after` that differ from `before`: runs of pixel
// rows holding a few changed pixels far brighter or darker than the change's ground
// colour. Rows inked across most of the width are frames and rules, not text. Only the
// columns x0 to x1 count, and the rows skip0 to skip1 are left out.
void PrintLines(const QImage& before, const QImage& after, int x0, int x1, int skip0, int skip1) {
  QRect changed;
  const QRect both = before.rect().intersected(after.rect()).intersected(QRect(QPoint(x0, 0), QPoint(x1, 1 << 20)));
  auto counts = [&](int x, int y) {
    return (y < skip0 || y > skip1) && both.contains(x, y) && before.pixel(x, y) != after.pixel(x, y);
  };
  for (int y = both.top(); y <= both.bottom(); ++y) {
    for (int x = both.left(); x <= both.right(); ++x) {
      if (counts(x, y))
        changed |= QRect(x, y, 1, 1);
    }
  }
  if (changed.isEmpty()) {
    std::cout << "0 0 0 0 0" << std::endl;
    return;
  }
  // The ground: the commonest brightness of the part.
  int histogram[256] = {};
  for (int y = changed.top(); y <= changed.bottom(); ++y) {
    for (int x = changed.left(); x <= changed.right(); ++x) {
      if (counts(x, y))
        ++histogram[Luma(after.pixel(x, y))];
    }
  }
  int ground = 0;
  for (int v = 1; v < 256; ++v)
    ground = histogram[v] > histogram[ground] ? v : ground;
  int lines = 0;
  bool inLine = false;
  for (int y = changed.top(); y <= changed.bottom(); ++y) {
    int inked = 0;
    for (int x = changed.left(); x <= changed.right(); ++x)
      inked += counts(x, y) && std::abs(Luma(after.pixel(x, y)) - ground) > 100 ? 1 : 0;
    const bool text = inked >= 2 && inked < changed.width() * 6 / 10;
    lines += text && !inLine ? 1 : 0;
    inLine = text;
  }
  std::cout << lines << " " << changed.x() << " " << changed.y() << " " << changed.width() << " "
            << changed.height() << std::endl;
}

QRect Rectangle(char** args, const QImage& image) {
  const QRect rect(std::atoi(args[0]), std::atoi(args[1]), std::atoi(args[2]), std::atoi(args[3]));
  return rect.intersected(image.rect());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  try {
    if (command == "png" && argc == 4) {
      if (!ReadXwd(argv[2]).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        throw std::runtime_error(std::string("cannot write ") + argv[3]);
      }
      return 0;
    }
    if (command == "count" && argc == 9) {
      const QImage image = ReadXwd(argv[2]);
      const QRect rect = Rectangle(argv + 3, image);
      const QColor colour(QString::fromLatin1("#") + QString::fromLatin1(argv[7]));
      const int tolerance = std::atoi(argv[8]);
      long count = 0;
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          const QRgb p = image.pixel(x, y);
          if (std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance &&
              std::abs(qBlue(p) - colour.blue()) <= tolerance) {
            ++count;
          }
        }
      }
      std::cout << count << std::endl;
      return 0;
    }
    if (command == "differ" && argc == 8) {
      const QImage a = ReadXwd(argv[2]);
      const QImage b = ReadXwd(argv[3]);
      const QRect rect = Rectangle(argv + 4, a).intersected(b.rect());
      long count = 0;
      for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
          count += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
        }
      }
      std::cout << count << std::endl;
      return 0;
    }
    if (command == "lines" && argc == 8) {
      PrintLines(ReadXwd(argv[2]), ReadXwd(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]),
                 std::atoi(argv[7]));
      return 0;
    }
    if (command == "pixel" && argc == 5) {
      const QImage image = ReadXwd(argv[2]);
      const QPoint at(std::atoi(argv[3]), std::atoi(argv[4]));
      if (!image.rect().contains(at)) {
        throw std::runtime_error("the point lies outside the picture");
      }
      std::cout << QColor(image.pixel(at)).name().mid(1).toUpper().toStdString() << std::endl;
      return 0;
    }
  } catch (const std::exception& e) {
    std::cerr << "walk_shot: " << e.what() << std::endl;
    return 1;
  }
  std::cerr << "usage: walk_shot png IN OUT | count IN X Y W H RRGGBB TOLERANCE | differ A B X Y W H | pixel IN X Y | lines A B X0 X1 Y0 Y1" << std::endl;
  return 2;
}
