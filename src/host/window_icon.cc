// Rendering the built-in icon drawing; see window_icon.h.
#include "host/window_icon.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <initializer_list>

#include "host/icon_svg.h"

namespace quorel {

// A fresh loader per size, sized before the SVG is written, renders the drawing at that size.
GList* WindowIcons() {
  GList* icons = nullptr;
  for (int size : {256, 128, 64, 48, 32, 16}) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("svg", nullptr);
    if (!loader) break;
    gdk_pixbuf_loader_set_size(loader, size, size);
    bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(kIconSvg),
                                      sizeof kIconSvg - 1, nullptr) &&
              gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // The pixbuf belongs to the loader released below; this reference keeps it in the list. A size
    // that fails to render is left out.
    if (pixbuf) icons = g_list_append(icons, g_object_ref(pixbuf));
    g_object_unref(loader);
  }
  return icons;
}

}  // namespace quorel
