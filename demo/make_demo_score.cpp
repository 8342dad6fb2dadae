// Draws the demo show's score: one PNG page for every page number the show
// description names, each with the song it belongs to, staves with a simple melodic
// line and its page number, stored as a tar archive for the description's "score".
//
//   qarn_demo_score SHOW_JSON OUTPUT_TAR
//
// Drawn from fixed rules, so the pages are the same on every build.
#include <archive.h>
#include <archive_entry.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace {

// Page numbers and song titles are gathered from the JSON into two maps before any drawing. Each
// page is then rendered to PNG bytes in memory and appended to the tar as one entry. Drawing
// depends only on the page number, the joined titles and the heading flag, so pages share no
// drawing state.
constexpr int kWidth = 850;
constexpr int kHeight = 1100;

// Returns the page as PNG bytes. The notes depend on the page number alone; songs and firstOfSong
// affect the heading and where the staves begin.
QByteArray DrawPage(int page, const QString& songs, bool firstOfSong) {
  QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
  image.fill(QColor(250, 250, 246));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::black, 1.2));
  QFont font(QStringLiteral("DejaVu Serif"));
  int top = 90;
  if (firstOfSong) {
    font.setPixelSize(34);
    painter.setFont(font);
    painter.drawText(QRect(0, 40, kWidth, 50), Qt::AlignCenter, songs);
    // The larger heading costs a staff: starting at 150 leaves room for eight, starting at 90 for
    // nine.
    top = 150;
  } else {
    font.setPixelSize(16);
    painter.setFont(font);
    painter.drawText(QRect(60, 30, kWidth - 120, 30), Qt::AlignLeft | Qt::AlignVCenter, songs);
  }
  const int left = 60;
  const int right = kWidth - 60;
  const int gap = 10;
  // Unsigned arithmetic wraps by definition, so the seed is the same on every run and differs
  // between neighbouring pages.
  unsigned seed = static_cast<unsigned>(page) * 2654435761u;
  // The bound keeps the staves clear of the page number. From 90, the ninth staff has its top at
  // 930 and its bottom line at 970, below the limit of 990; a tenth would not fit.
  for (int staff = 0; top + 4 * gap < kHeight - 110; ++staff, top += 105) {
    for (int line = 0; line < 5; ++line) {
      painter.drawLine(left, top + line * gap, right, top + line * gap);
    }
    painter.drawLine(left, top, left, top + 4 * gap);
    // Four bars of four notes each, on a seeded walk.
    const int barWidth = (right - left - 40) / 4;
    // Steps count half gaps up from the bottom line, so 4 is the middle line. Each staff starts
    // there again, while the seed carries on.
    int step = 4;
    for (int bar = 0; bar < 4; ++bar) {
      const int barLeft = left + 40 + bar * barWidth;
      painter.drawLine(barLeft + barWidth, top, barLeft + barWidth, top + 4 * gap);
      for (int note = 0; note < 4; ++note) {
        seed = seed * 1103515245u + 12345u;
        // Moves by -2 to 2 steps. The clamp stops just outside the staff, at -1 below and 9 above,
        // so no ledger lines are needed.
        step = std::clamp(step + static_cast<int>((seed >> 16) % 5) - 2, -1, 9);
        const double x = barLeft + 18 + note * (barWidth - 24) / 4.0;
        const double y = top + 4 * gap - step * gap / 2.0;
        painter.setBrush(Qt::black);
        painter.drawEllipse(QPointF(x, y), 6.0, 4.5);
        painter.drawLine(QPointF(x + 5.5, y), QPointF(x + 5.5, y - 32));
      }
    }
  }
  font.setPixelSize(20);
  painter.setFont(font);
  painter.drawText(QRect(0, kHeight - 60, kWidth, 30), Qt::AlignCenter, QString::number(page));
  painter.end();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qarn_demo_score SHOW_JSON OUTPUT_TAR\n";
    return 2;
  }
  // Text needs a font database, which needs a GUI application; no display is used.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::cerr << "qarn_demo_score: cannot read " << argv[1] << "\n";
    return 1;
  }
  // Text that does not parse gives an empty object, which ends at the "names no pages" error
  // below.
  const QJsonObject show = QJsonDocument::fromJson(file.readAll()).object();
  // Page number -> the songs on it, in description order.
  std::map<int, QStringList> pages;
  // Holds pages that open a song. A page shared by the end of one song and the start of the next
  // gets the large heading, with both titles.
  std::map<int, bool> songStarts;
  for (const QJsonValue& value : show.value("songs").toArray()) {
    const QJsonObject song = value.toObject();
    const QString title = song.value("number").toString() + ". " + song.value("name").toString();
    bool first = true;
    for (const QJsonValue& pageValue : song.value("pages").toArray()) {
      const int page = pageValue.toInt();
      if (!pages[page].contains(title)) {
        pages[page].push_back(title);
      }
      if (first) {
        songStarts[page] = true;
        first = false;
      }
    }
  }
  if (pages.empty()) {
    std::cerr << "qarn_demo_score: the description names no pages\n";
    return 1;
  }

  struct archive* writer = archive_write_new();
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, argv[2]) != ARCHIVE_OK) {
    std::cerr << "qarn_demo_score: cannot write " << argv[2] << ": " << archive_error_string(writer) << "\n";
    archive_write_free(writer);
    return 1;
  }
  for (const auto& [page, songs] : pages) {
    const QByteArray png = DrawPage(page, songs.join(QStringLiteral(" / ")), songStarts.count(page) > 0);
    struct archive_entry* entry = archive_entry_new();
    const std::string name = "page-" + std::to_string(page) + ".png";
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_entry_set_size(entry, png.size());
    // A fixed time keeps the archive from changing with the build's clock.
    archive_entry_set_mtime(entry, 0, 0);
    archive_write_header(writer, entry);
    archive_write_data(writer, png.constData(), static_cast<size_t>(png.size()));
    archive_entry_free(entry);
  }
  const bool ok = archive_write_close(writer) == ARCHIVE_OK;
  archive_write_free(writer);
  if (!ok) {
    std::cerr << "qarn_demo_score: writing " << argv[2] << " failed\n";
    return 1;
  }
  return 0;
}
