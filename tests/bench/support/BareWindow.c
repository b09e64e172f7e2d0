/* The start-up benchmark's baseline: one undecorated window of the start frame's size, centred as
   the start frame is, painted one colour. Linked with GTK alone. */
#include <gtk/gtk.h>

static gboolean Draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    (void)widget;
    (void)data;
    cairo_set_source_rgb(cr, 0.12, 0.25, 0.45);
    cairo_paint(cr);
    return TRUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 1022, 610);
    GdkWindow* root = gdk_get_default_root_window();
    gtk_window_move(GTK_WINDOW(window), gdk_window_get_width(root) / 2 - 511, gdk_window_get_height(root) / 2 - 305);
    g_signal_connect(window, "draw", G_CALLBACK(Draw), NULL);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
