// Reads an X window dump (xwd, 24- or 32-bit TrueColor, ZPixmap) for the user-walk
// script: saves it as PNG, or answers questions about a rectangle of it, so the script
// can wait for what a user would see.
//
//   walk_shot png IN.xwd OUT.png                       the picture as PNG
//   walk_shot count IN.xwd X Y W H RRGGBB TOLERANCE    pixels of the rectangle within
//                                                      TOLERANCE of the colour (per channel)
//   walk_shot differ A.xwd B.xwd X Y W H               pixels of the rectangle that differ
//   walk_shot pixel IN.xwd X Y                         the colour there, as RRGGBB
//   walk_shot onscreen SCREEN.xwd WINDOW.xwd X Y        a window's own dump against the
//                                                      whole screen's (xwd -root) with the
//                                                      window at X Y on it: the pixels of
//                                                      the window on the screen that look
//                                                      otherwise there, and how many were
//                                                      compared (DIFFERING COMPARED)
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

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "app/tests/xwd_image.h"

namespace {

QImage ReadXwd(const char* path) {
  QFile file(QString::fromLocal8Bit(path));
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(std::string("cannot open ") + path);
  }
  return qarn::test::ReadXwd(file.readAll(), path);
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
    if (command == "onscreen" && argc == 6) {
      const QImage screen = ReadXwd(argv[2]);
      const QImage window = ReadXwd(argv[3]);
      // xwd keeps only the part of a window that lies on the screen.
      const QPoint origin(std::max(0, std::atoi(argv[4])), std::max(0, std::atoi(argv[5])));
      const qarn::test::ScreenComparison c = qarn::test::CompareWithScreen(window, screen, origin);
      std::cout << c.differing << " " << c.compared << std::endl;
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
  std::cerr << "usage: walk_shot png IN OUT | count IN X Y W H RRGGBB TOLERANCE | differ A B X Y W H | pixel IN X Y | lines A B X0 X1 Y0 Y1 | onscreen SCREEN WINDOW X Y" << std::endl;
  return 2;
}
