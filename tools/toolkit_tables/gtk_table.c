/* A poker table as a GTK 3 client draws one: a top-level window with a
 * 1000 x 700 client area and a one-line GtkEntry centred on the built-in
 * layout's bet-input point, holding "999". Each change of the entry's text
 * is written to the given file (replaced whole, so a reader never sees half
 * of it); SIGUSR1 puts "999" back and takes the focus off the entry, as a
 * table does between hands. The client window's id goes to stdout.
 *
 *   gtk_table <text file> <x> <y> <bet x fraction> <bet y fraction> [title]
 */
#include <glib-unix.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <stdio.h>
#include <stdlib.h>

typedef struct {
    const char* file;
    GtkWidget* window;
    GtkWidget* entry;
} Table;

static void save(const Table* t) {
    const char* text = gtk_entry_get_text(GTK_ENTRY(t->entry));
    g_file_set_contents(t->file, text, -1, NULL);
}

static void on_changed(GtkEditable* editable, gpointer data) {
    (void)editable;
    save(data);
}

static gboolean on_usr1(gpointer data) {
    Table* t = data;
    gtk_window_set_focus(GTK_WINDOW(t->window), NULL);
    gtk_entry_set_text(GTK_ENTRY(t->entry), "");
    gtk_entry_set_text(GTK_ENTRY(t->entry), "999");
    gtk_editable_select_region(GTK_EDITABLE(t->entry), 0, 0);
    return G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: gtk_table <text file> <x> <y> <bet x fraction> <bet y fraction> [title]\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    Table t = {.file = argv[1]};
    const int x = atoi(argv[2]), y = atoi(argv[3]);
    const double fx = g_ascii_strtod(argv[4], NULL), fy = g_ascii_strtod(argv[5], NULL);
    const char* title = argc > 6 ? argv[6] : "NLH 0.05/0.10 GTK";

    t.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(t.window), title);
    gtk_window_set_default_size(GTK_WINDOW(t.window), 1000, 700);
    gtk_window_set_resizable(GTK_WINDOW(t.window), FALSE);
    g_signal_connect(t.window, "destroy", G_CALLBACK(gtk_main_quit), NULL);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background: #1f5130; } entry { font-size: 16px; }", -1, NULL);
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    GtkWidget* fixed = gtk_fixed_new();
    gtk_widget_set_size_request(fixed, 1000, 700);
    gtk_container_add(GTK_CONTAINER(t.window), fixed);
    t.entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(t.entry), "999");
    gtk_entry_set_width_chars(GTK_ENTRY(t.entry), 8);
    gtk_widget_set_size_request(t.entry, 110, -1);
    /* The theme decides the entry's height: centre what it asks for. */
    gtk_fixed_put(GTK_FIXED(fixed), t.entry, 0, 0);
    gtk_widget_show(t.entry);  /* a hidden widget asks for no size */
    GtkRequisition size;
    gtk_widget_get_preferred_size(t.entry, NULL, &size);
    gtk_fixed_move(GTK_FIXED(fixed), t.entry, (int)(fx * 1000 - size.width / 2.0), (int)(fy * 700 - size.height / 2.0));
    g_signal_connect(t.entry, "changed", G_CALLBACK(on_changed), &t);
    g_unix_signal_add(SIGUSR1, on_usr1, &t);

    gtk_window_move(GTK_WINDOW(t.window), x, y);
    gtk_widget_show_all(t.window);
    gtk_window_set_focus(GTK_WINDOW(t.window), NULL);
    gtk_editable_select_region(GTK_EDITABLE(t.entry), 0, 0);
    /* The client window's id, for the test to find it under a window
     * manager's frame. */
    printf("window %lu\n", (unsigned long)gdk_x11_window_get_xid(gtk_widget_get_window(t.window)));
    fflush(stdout);
    save(&t);
    gtk_main();
    return 0;
}
