// Draws the demo show's album art: a lighthouse over a harbour at night with the
// show's name across the top, as a JPEG for the description's "albumArt".
//
//   qarn_demo_art SHOW_JSON OUTPUT_JPG
//
// Drawn from fixed rules, so the picture is the same on every build. The main window
// shows it at 75 by 75; it is drawn at 300 by 300 so it stays sharp when scaled.
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSaveFile>

#include <cstdlib>
#include <iostream>

namespace {

constexpr int kSize = 300;
constexpr int kHorizon = 205;

void DrawSky(QPainter& painter) {
  QLinearGradient sky(0, 0, 0, kHorizon);
  sky.setColorAt(0.0, QColor(8, 14, 38));
  sky.setColorAt(0.7, QColor(28, 44, 92));
  sky.setColorAt(1.0, QColor(70, 80, 130));
  painter.fillRect(QRect(0, 0, kSize, kHorizon), sky);
  // Stars on a seeded walk.
  unsigned seed = 20250826u;
  painter.setPen(Qt::NoPen);
  for (int star = 0; star < 60; ++star) {
    seed = seed * 1103515245u + 12345u;
    const int x = static_cast<int>((seed >> 8) % kSize);
    seed = seed * 1103515245u + 12345u;
    const int y = static_cast<int>((seed >> 8) % (kHorizon - 40));
    const int alpha = 90 + static_cast<int>((seed >> 20) % 150);
    painter.setBrush(QColor(255, 255, 240, alpha));
    painter.drawEllipse(QPointF(x, y), 0.9, 0.9);
  }
  // The moon.
  QRadialGradient glow(QPointF(232, 62), 40);
  glow.setColorAt(0.0, QColor(255, 250, 220, 120));
  glow.setColorAt(1.0, QColor(255, 250, 220, 0));
  painter.setBrush(glow);
  painter.drawEllipse(QPointF(232, 62), 40, 40);
  painter.setBrush(QColor(250, 244, 214));
  painter.drawEllipse(QPointF(232, 62), 16, 16);
}

void DrawBeams(QPainter& painter, QPointF lamp) {
  for (const double direction : {-1.0, 1.0}) {
    QPainterPath beam(lamp);
    beam.lineTo(lamp.x() + direction * 200, lamp.y() - 36);
    beam.lineTo(lamp.x() + direction * 200, lamp.y() + 22);
    beam.closeSubpath();
    QLinearGradient fade(lamp, QPointF(lamp.x() + direction * 200, lamp.y()));
    fade.setColorAt(0.0, QColor(255, 226, 130, 170));
    fade.setColorAt(1.0, QColor(255, 226, 130, 0));
    painter.fillPath(beam, fade);
  }
}

void DrawLighthouse(QPainter& painter) {
  // The headland it stands on.
  QPainterPath land;
  land.moveTo(0, kHorizon);
  land.cubicTo(30, 178, 80, 172, 120, 180);
  land.cubicTo(140, 186, 150, 196, 165, kHorizon);
  land.closeSubpath();
  painter.fillPath(land, QColor(12, 18, 30));

  const QPointF lamp(78, 96);
  DrawBeams(painter, lamp);
  // The tower, red and white bands narrowing upwards.
  QPainterPath tower;
  tower.moveTo(64, 178);
  tower.lineTo(92, 178);
  tower.lineTo(86, 108);
  tower.lineTo(70, 108);
  tower.closeSubpath();
  painter.fillPath(tower, QColor(236, 232, 222));
  painter.save();
  painter.setClipPath(tower);
  for (int band = 0; band < 3; ++band) {
    painter.fillRect(QRectF(60, 118 + band * 22, 40, 10), QColor(178, 38, 42));
  }
  painter.restore();
  // Gallery, lantern room and roof.
  painter.fillRect(QRectF(66, 104, 24, 4), QColor(40, 40, 44));
  painter.setBrush(QColor(255, 236, 160));
  painter.setPen(QPen(QColor(40, 40, 44), 1.5));
  painter.drawRect(QRectF(71, 90, 14, 14));
  QPainterPath roof;
  roof.moveTo(68, 90);
  roof.lineTo(78, 78);
  roof.lineTo(88, 90);
  roof.closeSubpath();
  painter.fillPath(roof, QColor(178, 38, 42));
  painter.setPen(Qt::NoPen);
}

void DrawWater(QPainter& painter) {
  QLinearGradient water(0, kHorizon, 0, kSize);
  water.setColorAt(0.0, QColor(22, 34, 70));
  water.setColorAt(1.0, QColor(4, 8, 20));
  painter.fillRect(QRect(0, kHorizon, kSize, kSize - kHorizon), water);
  // Reflections of the moon and the lamp: short strokes on the swell.
  painter.setPen(Qt::NoPen);
  for (int row = 0; row < 11; ++row) {
    const double y = kHorizon + 6 + row * 8;
    const double spread = 6 + row * 3;
    painter.setBrush(QColor(250, 240, 200, 150 - row * 11));
    painter.drawRoundedRect(QRectF(232 - spread / 2 + (row % 2 ? 4 : -4), y, spread, 2.2), 1, 1);
    painter.setBrush(QColor(255, 214, 120, 140 - row * 11));
    painter.drawRoundedRect(QRectF(78 - spread / 3 + (row % 2 ? -3 : 3), y + 3, spread * 0.66, 2.0), 1, 1);
  }
  // A small boat with a lit window.
  QPainterPath hull;
  hull.moveTo(168, 232);
  hull.lineTo(214, 232);
  hull.lineTo(206, 242);
  hull.lineTo(174, 242);
  hull.closeSubpath();
  painter.fillPath(hull, QColor(10, 12, 20));
  painter.fillRect(QRectF(180, 222, 16, 10), QColor(10, 12, 20));
  painter.fillRect(QRectF(184, 225, 5, 4), QColor(255, 206, 110));
  painter.fillRect(QRectF(199, 196, 2, 36), QColor(10, 12, 20));
}

void DrawTitle(QPainter& painter, const QString& title) {
  // As large as fits the width with a margin on either side.
  QFont font(QStringLiteral("DejaVu Serif"));
  font.setBold(true);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 1);
  for (int size = 34; size > 10; --size) {
    font.setPixelSize(size);
    if (QFontMetrics(font).horizontalAdvance(title.toUpper()) <= kSize - 24) {
      break;
    }
  }
  painter.setFont(font);
  const QRect band(0, 10, kSize, 44);
  painter.setPen(QColor(0, 0, 0, 160));
  painter.drawText(band.translated(1, 2), Qt::AlignCenter, title.toUpper());
  painter.setPen(QColor(250, 226, 160));
  painter.drawText(band, Qt::AlignCenter, title.toUpper());
  QFont small(QStringLiteral("DejaVu Sans"));
  small.setPixelSize(13);
  small.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  painter.setFont(small);
  painter.setPen(QColor(220, 224, 240));
  painter.drawText(QRect(0, kSize - 34, kSize, 24), Qt::AlignCenter, QStringLiteral("A NEW MUSICAL"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: qarn_demo_art SHOW_JSON OUTPUT_JPG\n";
    return 2;
  }
  // Text needs a font database, which needs a GUI application; no display is used.
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  QFile file(QString::fromLocal8Bit(argv[1]));
  if (!file.open(QIODevice::ReadOnly)) {
    std::cerr << "qarn_demo_art: cannot read " << argv[1] << "\n";
    return 1;
  }
  const QString title = QJsonDocument::fromJson(file.readAll()).object().value("show").toString();
  if (title.isEmpty()) {
    std::cerr << "qarn_demo_art: " << argv[1] << " names no show\n";
    return 1;
  }

  QImage image(kSize, kSize, QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  DrawSky(painter);
  DrawWater(painter);
  DrawLighthouse(painter);
  DrawTitle(painter, title);
  painter.end();

  QSaveFile out(QString::fromLocal8Bit(argv[2]));
  if (!out.open(QIODevice::WriteOnly) || !image.save(&out, "JPG", 90) || !out.commit()) {
    std::cerr << "qarn_demo_art: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
