// Error dialogs over GTK; see message_box.h.
#include "host/message_box.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

namespace quorel {
namespace {
bool displayOpen = false;

gboolean OnStopRequest(gint, GIOCondition, gpointer dialog) {
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // Removed once the box has gone, with the descriptor.
  return G_SOURCE_CONTINUE;
}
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
  // SIGINT and SIGTERM are blocked in every thread and wait to be taken: one
  // that came before the box or while it shows ends it as its button does.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  const int stopFd = signalfd(-1, &stop, SFD_CLOEXEC | SFD_NONBLOCK);
  const guint watch = stopFd >= 0 ? g_unix_fd_add(stopFd, G_IO_IN, OnStopRequest, dialog) : 0;
  gtk_dialog_run(GTK_DIALOG(dialog));
  if (watch != 0) g_source_remove(watch);
  if (stopFd >= 0) close(stopFd);
  gtk_widget_destroy(dialog);
}

}  // namespace quorel
