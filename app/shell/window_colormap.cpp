#include "app/shell/window_colormap.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include <cstdlib>
#include <memory>

#if QARN_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace qarn::qt {

namespace {

constexpr const char* kColormap = "_qarn_colormap";

#if QARN_HAVE_XCB
xcb_connection_t* Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
#endif

}  // namespace

void GiveOwnColormap(QWindow* window) {
#if QARN_HAVE_XCB
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr || !window->isTopLevel() || window->handle() == nullptr) {
    return;
  }
  const auto id = static_cast<xcb_window_t>(window->winId());
  const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr));
  const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!attributes || !geometry) {
    return;
  }
  const xcb_colormap_t colormap = xcb_generate_id(connection);
  xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, geometry->root, attributes->visual);
  const uint32_t value = colormap;
  xcb_change_window_attributes(connection, id, XCB_CW_COLORMAP, &value);
  xcb_flush(connection);
  window->setProperty(kColormap, QVariant::fromValue(colormap));
#else
  (void)window;
#endif
}

void ReleaseOwnColormap(QWindow* window) {
#if QARN_HAVE_XCB
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || window == nullptr) {
    return;
  }
  const QVariant colormap = window->property(kColormap);
  if (!colormap.isValid()) {
    return;
  }
  window->setProperty(kColormap, QVariant());
  // A window whose colormap is freed falls back to none; this one is going anyway.
  xcb_free_colormap(connection, colormap.value<uint32_t>());
  xcb_flush(connection);
#else
  (void)window;
#endif
}

}  // namespace qarn::qt
