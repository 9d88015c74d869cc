// Build-time tool: writes the application icon as PNG files at the sizes of
// the desktop's icon theme, for installation.
//
// Usage: quorel-render-icons OUTPUT_FOLDER  (writes SIZExSIZE/apps/quorel-repair.png)
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "host/window_icon.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quorel-render-icons OUTPUT_FOLDER\n");
    return 2;
  }
  GList* icons = quorel::WindowIcons();
  int written = 0;
  for (GList* it = icons; it; it = it->next) {
    auto* pixbuf = static_cast<GdkPixbuf*>(it->data);
    std::string size = std::to_string(gdk_pixbuf_get_width(pixbuf));
    std::string folder = std::string(argv[1]) + "/" + size + "x" + size + "/apps";
    g_mkdir_with_parents(folder.c_str(), 0755);
    if (gdk_pixbuf_save(pixbuf, (folder + "/quorel-repair.png").c_str(), "png", nullptr, nullptr)) {
      ++written;
    }
  }
  g_list_free_full(icons, g_object_unref);
  return written == 6 ? 0 : 1;
}
