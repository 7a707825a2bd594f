/* The baseline of the window benchmarks: a GTK 3 window with a WebKitGTK 4.1
 * view of the application's size loading a trivial page. Prints
 * "painted <ms since the epoch> <ms since the page's navigation start>" at the
 * page's first frame, "loaded <ms since the epoch>" at load-finished, then keeps
 * running until it is ended (the benchmark measures its memory meanwhile). */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <stdio.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Bare</title></head>"
    "<body><h1>Hello</h1><p>A trivial page.</p><script>"
    /* The text is in the document: the first frame paints it. Timed as the
     * application's list is, at the animation frame of the frame that paints it. */
    "requestAnimationFrame(() =>"
    "  webkit.messageHandlers.bench.postMessage((performance.timeOrigin + performance.now()) + ' ' + performance.now()));"
    "</script></body></html>";

static void on_painted(WebKitUserContentManager *manager, WebKitJavascriptResult *result, gpointer data) {
  (void)manager;
  (void)data;
  char *text = jsc_value_to_string(webkit_javascript_result_get_js_value(result));
  printf("painted %s\n", text);
  fflush(stdout);
  g_free(text);
}

static void on_load_changed(WebKitWebView *view, WebKitLoadEvent event, gpointer data) {
  (void)view;
  (void)data;
  if (event != WEBKIT_LOAD_FINISHED) return;
  printf("loaded %.1f\n", (double)g_get_real_time() / 1000.0);
  fflush(stdout);
}

int main(int argc, char **argv) {
  gtk_init(&argc, &argv);
  GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  WebKitUserContentManager *content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-received::bench", G_CALLBACK(on_painted), NULL);
  webkit_user_content_manager_register_script_message_handler(content, "bench");
  GtkWidget *view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), NULL);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
