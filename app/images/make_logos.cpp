// Draws the product's logos (committed beside this file as PNGs):
//   g++ -std=c++20 -fPIC make_logos.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_logos
//   QT_QPA_PLATFORM=offscreen /tmp/make_logos app/images
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

// The mark scales with box, which is split into sevenths: bars sit in the second, fourth and
// sixth, so gaps and side margins equal a bar's width. For the 240-pixel box, bars are about 34
// wide and 72, 120 and 168 high. They stand 36 above the bottom, which also leaves 36 above the
// tallest.
void DrawMark(QPainter& p, const QRectF& box) {
  // Three rising bars in a rounded square: a level meter, the product's mark.
  QLinearGradient fill(box.topLeft(), box.bottomRight());
  fill.setColorAt(0, QColor("#3fb6e8"));
  fill.setColorAt(1, QColor("#1e6f9c"));
  QPainterPath frame;
  frame.addRoundedRect(box, box.width() * 0.2, box.width() * 0.2);
  p.fillPath(frame, fill);
  const double w = box.width() / 7;
  for (int i = 0; i < 3; ++i) {
    const double h = box.height() * (0.3 + 0.2 * i);
    p.fillRect(QRectF(box.left() + w * (1 + 2 * i), box.bottom() - box.height() * 0.15 - h, w, h), QColor("#f2f2f2"));
  }
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? argv[1] : ".";

  QImage square(256, 256, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels, so each canvas is cleared before anything is drawn on
  // it.
  square.fill(Qt::transparent);
  {
    // The painter lives in its own block so that its destructor ends painting before the image is
    // saved.
    QPainter p(&square);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMark(p, QRectF(8, 8, 240, 240));
  }
  square.save(folder + "/velora.png");

  QImage wide(640, 160, QImage::Format_ARGB32_Premultiplied);
  wide.fill(Qt::transparent);
  {
    QPainter p(&wide);
    p.setRenderHint(QPainter::Antialiasing);
    DrawMark(p, QRectF(8, 8, 144, 144));
    QFont font("DejaVu Sans", 72, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor("#e8e8e8"));
    // The text starts at x = 176, 24 pixels right of the mark's edge at 152, and its rectangle
    // reaches the canvas's right edge.
    p.drawText(QRectF(176, 0, 464, 160), Qt::AlignVCenter | Qt::AlignLeft, "Vel|ora");
  }
  wide.save(folder + "/vl_app_logo_long.png");

  QImage flat(320, 80, QImage::Format_ARGB32_Premultiplied);
  flat.fill(Qt::transparent);
  {
    QPainter p(&flat);
    p.setRenderHint(QPainter::Antialiasing);
    QFont font("DejaVu Sans", 40, QFont::Bold);
    p.setFont(font);
    p.setPen(QColor("#a4a4a4"));
    p.drawText(QRectF(0, 0, 320, 80), Qt::AlignCenter, "QARN");
  }
  flat.save(folder + "/qarn_flat_logo.png");
  return 0;
}
