/*
 * Makes an X colormap for one window and frees it again, through functions looked up at run time.
 * GiveOwnColormap asks the server for the window's visual and root, creates a colormap to match,
 * sets it on the window and stores its id as a property of the QWindow. ReleaseOwnColormap reads
 * the id back from there. Both do nothing without a connection from Connection().
 */
#include "app/shell/window_colormap.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWindow>

#include <cstdlib>
#include <memory>

#if QARN_HAVE_XCB
#include <dlfcn.h>
#include <xcb/xcb.h>
#endif

namespace qarn::qt {

namespace {

// An invalid value of this property means that there is no colormap to free.
constexpr const char* kColormap = "_qarn_colormap";

#if QARN_HAVE_XCB
// The X library is the one the platform plugin loaded: it is looked up, never loaded or
// linked here, so a program not on X11 carries nothing of it.
struct Xcb {
  // decltype takes only the type from the header; no symbol is referenced, so nothing has to be
  // linked.
  decltype(&xcb_get_window_attributes) getWindowAttributes = nullptr;
  decltype(&xcb_get_window_attributes_reply) getWindowAttributesReply = nullptr;
  decltype(&xcb_get_geometry) getGeometry = nullptr;
  decltype(&xcb_get_geometry_reply) getGeometryReply = nullptr;
  decltype(&xcb_generate_id) generateId = nullptr;
  decltype(&xcb_create_colormap) createColormap = nullptr;
  decltype(&xcb_change_window_attributes) changeWindowAttributes = nullptr;
  decltype(&xcb_free_colormap) freeColormap = nullptr;
  decltype(&xcb_flush) flush = nullptr;
  // Set only when every pointer above was found. Connection() checks it, so its callers need not
  // test single pointers.
  bool whole = false;
};

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  return function != nullptr;
}

const Xcb& XcbFunctions() {
  static const Xcb functions = [] {
    Xcb xcb;
    // RTLD_NOLOAD gives a handle only if the library is already in the process. The outcome is
    // kept for the whole run, even a failed one, so the first call must come after the platform
    // plugin has loaded it.
    void* library = ::dlopen("libxcb.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (library == nullptr) {
      return xcb;
    }
    xcb.whole = Find(library, "xcb_get_window_attributes", xcb.getWindowAttributes) &&
                Find(library, "xcb_get_window_attributes_reply", xcb.getWindowAttributesReply) &&
                Find(library, "xcb_get_geometry", xcb.getGeometry) &&
                Find(library, "xcb_get_geometry_reply", xcb.getGeometryReply) &&
                Find(library, "xcb_generate_id", xcb.generateId) &&
                Find(library, "xcb_create_colormap", xcb.createColormap) &&
                Find(library, "xcb_change_window_attributes", xcb.changeWindowAttributes) &&
                Find(library, "xcb_free_colormap", xcb.freeColormap) && Find(library, "xcb_flush", xcb.flush);
    return xcb;
  }();
  return functions;
}

xcb_connection_t* Connection() {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // The X11 test stands first so that the lookup is not made, and its failure not remembered,
  // before there is an X11 application.
  return x11 != nullptr && XcbFunctions().whole ? x11->connection() : nullptr;
}

// xcb allocates replies with malloc and leaves them to the caller, so they need free, not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
#endif

}  // namespace

void GiveOwnColormap(QWindow* window) {
#if QARN_HAVE_XCB
  xcb_connection_t* connection = Connection();
  // The handle is tested because winId() would otherwise create the platform window itself.
  if (connection == nullptr || window == nullptr || !window->isTopLevel() || window->handle() == nullptr) {
    return;
  }
  const Xcb& xcb = XcbFunctions();
  const auto id = static_cast<xcb_window_t>(window->winId());
  const std::unique_ptr<xcb_get_window_attributes_reply_t, FreeReply> attributes(
      xcb.getWindowAttributesReply(connection, xcb.getWindowAttributes(connection, id), nullptr));
  const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb.getGeometryReply(connection, xcb.getGeometry(connection, id), nullptr));
  // A failed request gives a null reply, for instance when the window is already gone.
  if (!attributes || !geometry) {
    return;
  }
  const xcb_colormap_t colormap = xcb.generateId(connection);
  // The colormap must have the window's own visual and root, or the server refuses to set it on
  // the window.
  xcb.createColormap(connection, XCB_COLORMAP_ALLOC_NONE, colormap, geometry->root, attributes->visual);
  const uint32_t value = colormap;
  xcb.changeWindowAttributes(connection, id, XCB_CW_COLORMAP, &value);
  // xcb only queues these requests; without the flush they could wait until something else is
  // sent.
  xcb.flush(connection);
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
  // Cleared before the free, so a second call finds no id and cannot free it twice.
  window->setProperty(kColormap, QVariant());
  // A window whose colormap is freed falls back to none; this one is going anyway.
  XcbFunctions().freeColormap(connection, colormap.value<uint32_t>());
  XcbFunctions().flush(connection);
#else
  (void)window;
#endif
}

}  // namespace qarn::qt
