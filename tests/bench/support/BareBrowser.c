/* The login-page benchmark's baseline: a bare WebKitGTK program showing one page in an undecorated
   window where the launcher shows its start page (its size and place on a 1920 x 1080 screen).
   Linked with GTK and WebKitGTK alone; its website data under $XDG_DATA_HOME/bare. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    gtk_init(&argc, &argv);
    gchar* data = g_build_filename(g_get_user_data_dir(), "bare", NULL);
    gchar* cache = g_build_filename(data, "cache", NULL);
    WebKitWebsiteDataManager* manager =
        webkit_website_data_manager_new("base-data-directory", data, "base-cache-directory", cache, NULL);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(window), 708, 557);
    gtk_window_move(GTK_WINDOW(window), 516, 277);
    GtkWidget* view = webkit_web_view_new_with_context(context);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
    gtk_main();
    g_free(cache);
    g_free(data);
    return 0;
}
