// A GTK 3 window that accepts files dropped from other applications, the way
// a GTK application reads them: the text/uri-list entries go through
// g_filename_from_uri. Prints "READY" once shown, then for each drop every
// path on its own line ("REFUSED <uri>: <why>" for an entry GLib rejects)
// and "DROP_END". End-to-end tests drop the app's exports on it to see what
// another application receives.
#include <gtk/gtk.h>

#include <cstdio>

namespace
{
void printLine (const char* text)
{
    std::fputs (text, stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}

void dataReceived (GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer)
{
    gchar** uris = gtk_selection_data_get_uris (data);

    for (auto** uri = uris; uri != nullptr && *uri != nullptr; ++uri)
    {
        GError* error = nullptr;

        if (gchar* path = g_filename_from_uri (*uri, nullptr, &error))
        {
            printLine (path);
            g_free (path);
        }
        else
        {
            gchar* line = g_strdup_printf ("REFUSED %s: %s", *uri, error->message);
            printLine (line);
            g_free (line);
            g_error_free (error);
        }
    }

    g_strfreev (uris);
    printLine ("DROP_END");
}
} // namespace

int main (int argc, char** argv)
{
    gtk_init (&argc, &argv);

    GtkWidget* window = gtk_window_new (GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title (GTK_WINDOW (window), "Tavri Drop Target");
    gtk_window_set_default_size (GTK_WINDOW (window), 300, 300);
    gtk_window_move (GTK_WINDOW (window), 0, 0);
    g_signal_connect (window, "destroy", G_CALLBACK (gtk_main_quit), nullptr);

    static GtkTargetEntry uriList { const_cast<gchar*> ("text/uri-list"), 0, 0 };
    gtk_drag_dest_set (window, GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect (window, "drag-data-received", G_CALLBACK (dataReceived), nullptr);

    gtk_widget_show_all (window);
    printLine ("READY");
    gtk_main();
    return 0;
}
