// Error dialogs over GTK; see message_box.h.
#include "host/message_box.h"

#include <gtk/gtk.h>

#include <iostream>

namespace quorel {
namespace {
bool displayOpen = false;
}  // namespace

bool OpenDisplay() {
  displayOpen = gtk_init_check(nullptr, nullptr);
  return displayOpen;
}

void ShowFatalError(const std::string& text) {
  std::cerr << text << std::endl;
  if (!displayOpen) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Quorel Repair");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace quorel
