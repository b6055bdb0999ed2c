/*
 * Builds the GTK window around one web view and connects WebKit's callbacks to the C++ side. A
 * page request enters through the scheme callback, goes through the router and returns to WebKit
 * once the Responder's sink runs; page messages reach the message handler, and scripts go the
 * other way through run_js. The callbacks share one Impl, whose window and view pointers become
 * null when GTK destroys the window, and the methods that use these pointers test them first.
 */
#include "platform/shell/window.h"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <utility>

#include "platform/shell/gobject_ptr.h"

namespace qf::shell {
namespace {

// Hands a Response to WebKit with its status, headers and body exactly as given.
GObjectPtr<GInputStream> body_of(const Response& r) {
  // The Response keeps its own reference to the stream, so a second one is taken for the returned
  // owner to release.
  if (r.body_stream) return retain(r.body_stream.get());
  // g_bytes_new copies the body, so the stream stays valid after the Response is gone, however
  // late WebKit reads it.
  auto bytes = std::unique_ptr<GBytes, decltype(&g_bytes_unref)>(
      g_bytes_new(r.body.data(), r.body.size()), &g_bytes_unref);
  return adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

void finish(WebKitURISchemeRequest* request, const Response& r) {
  auto stream = body_of(r);
  // A stream of unknown length passes its -1 on, which WebKit accepts as "not known".
  const gint64 length = r.body_stream ? r.body_stream_length : gint64(r.body.size());
  auto response = adopt(webkit_uri_scheme_response_new(stream.get(), length));
  webkit_uri_scheme_response_set_status(response.get(), guint(r.status),
                                        soup_status_get_phrase(guint(r.status)));
  if (!r.headers.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      // WebKit takes the MIME type from here, not from the header list.
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0)
        webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace

// Signal handlers receive the address of this object as their data, so it has to stay in one
// place; Window holds it by pointer for that reason.
struct Window::Impl {
  WindowOptions options;
  // Shared with the scheme callback, which WebKit may call as long as the context lives.
  std::shared_ptr<SchemeRouter> router;
  GObjectPtr<WebKitWebContext> context;
  GObjectPtr<WebKitUserContentManager> content;
  GtkWidget* window = nullptr;  // owned by GTK until destroyed
  // Borrowed: the window, as its container, holds the view, so both pointers are cleared together
  // in on_destroy.
  WebKitWebView* view = nullptr;
  std::function<void(std::string_view)> message_handler;
  std::function<void()> closed_handler;
  // Set only while run() is inside the main loop; null tells on_destroy that there is no loop to
  // quit.
  GMainLoop* loop = nullptr;

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto& router = *static_cast<std::shared_ptr<SchemeRouter>*>(data);
    // The request must survive this callback because a handler may answer later. The reference
    // moves into a shared_ptr since std::function needs a copyable target, and it is dropped with
    // the last copy of the sink.
    auto keep = retain(request);
    Responder respond([keep = std::shared_ptr<WebKitURISchemeRequest>(
                           keep.release(), GObjectUnref{})](Response r) { finish(keep.get(), r); });
    router->handle(webkit_uri_scheme_request_get_uri(request), std::move(respond));
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<Impl*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // A string arrives as its bare text, any other value as JSON: posting "hi" gives hi, posting
    // {a: 1} gives {"a":1}. A value with no JSON form gives null and is skipped below.
    GCharPtr text(jsc_value_is_string(value) ? jsc_value_to_string(value)
                                             : jsc_value_to_json(value, 0));
    if (text && self->message_handler) self->message_handler(text.get());
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Cleared before the closed handler runs, so is_open() is already false there. Quitting the
    // loop only marks it to stop, so the handler still finishes before run() returns.
    self->window = nullptr;
    self->view = nullptr;
    if (self->loop) g_main_loop_quit(self->loop);
    if (self->closed_handler) self->closed_handler();
  }

  // window.close() in the page, or a WebDriver session closing its browsing context.
  static void on_view_close(WebKitWebView*, gpointer data) {
    auto* self = static_cast<Impl*>(data);
    // Destroying the window emits "destroy", and on_destroy then clears the pointer, so a second
    // close request does nothing.
    if (self->window) gtk_widget_destroy(self->window);
  }

  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    // The automation session gets the existing view instead of a new one, or null once the window
    // is gone.
    return static_cast<Impl*>(data)->view;
  }

  static void on_session_will_close(WebKitAutomationSession*, gpointer data) {
    on_view_close(nullptr, data);
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer data) {
    auto* self = static_cast<Impl*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, self->options.title.c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
    g_signal_connect(session, "will-close", G_CALLBACK(on_session_will_close), self);
  }

  // The context and the content manager come first because the view takes them only at
  // construction. The scheme is registered before any page can be loaded from it.
  void build() {
    context = adopt(webkit_web_context_new());
    auto* security = webkit_web_context_get_security_manager(context.get());
    webkit_security_manager_register_uri_scheme_as_secure(security, options.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, options.scheme.c_str());
    webkit_web_context_register_uri_scheme(
        context.get(), options.scheme.c_str(), &on_scheme_request,
        new std::shared_ptr<SchemeRouter>(router),
        [](gpointer p) { delete static_cast<std::shared_ptr<SchemeRouter>*>(p); });
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context.get(), TRUE);
      g_signal_connect(context.get(), "automation-started", G_CALLBACK(on_automation_started),
                       this);
    }

    content = adopt(webkit_user_content_manager_new());
    if (!options.message_handler.empty()) {
      // The handler name is the signal's detail: "ipc" gives "script-message-received::ipc".
      // Connecting before registering means no early message is missed.
      const std::string signal = "script-message-received::" + options.message_handler;
      g_signal_connect(content.get(), signal.c_str(), G_CALLBACK(on_script_message), this);
      webkit_user_content_manager_register_script_message_handler(content.get(),
                                                                  options.message_handler.c_str());
    }

    view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", content.get(),
        "is-controlled-by-automation", gboolean(options.automation), nullptr));
    g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);

    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), options.width, options.height);
    if (options.icon) gtk_window_set_icon(GTK_WINDOW(window), options.icon);
    // A new widget has a floating reference, which the container takes over; from here on the
    // window owns the view.
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), this);
  }
};

Window::Window(WindowOptions options) : impl_(std::make_unique<Impl>()) {
  // The options are stored first, as both the router and build() read them from there.
  impl_->options = std::move(options);
  impl_->router = std::make_shared<SchemeRouter>(impl_->options.assets_dir);
  impl_->build();
}

Window::~Window() {
  impl_->closed_handler = nullptr;
  if (impl_->window) {
    // With its handlers disconnected, the window is destroyed without running on_destroy, so the
    // closed handler stays silent when the owner drops the Window.
    g_signal_handlers_disconnect_by_data(impl_->window, impl_.get());
    gtk_widget_destroy(impl_->window);
  }
  // Something else may still hold a reference to these two objects, so their handlers must not
  // keep the address of an Impl about to be freed.
  if (impl_->content) g_signal_handlers_disconnect_by_data(impl_->content.get(), impl_.get());
  if (impl_->context) g_signal_handlers_disconnect_by_data(impl_->context.get(), impl_.get());
}

void Window::add_path_handler(std::string name, PathHandler handler) {
  // The scheme callback shares this router, so handlers added after construction are found too; a
  // repeated name replaces the earlier handler.
  impl_->router->add_path_handler(std::move(name), std::move(handler));
}

void Window::on_message(std::function<void(std::string_view)> handler) {
  impl_->message_handler = std::move(handler);
}

void Window::on_closed(std::function<void()> handler) {
  impl_->closed_handler = std::move(handler);
}

void Window::open() {
  if (!impl_->window) return;
  gtk_widget_show_all(impl_->window);
  webkit_web_view_load_uri(impl_->view, start_uri().c_str());
}

void Window::close() {
  // on_destroy runs within this call, so the closed handler has been called by the time close()
  // returns.
  if (impl_->window) gtk_widget_destroy(impl_->window);
}

bool Window::is_open() const {
  return impl_->window != nullptr;
}

void Window::run() {
  // With the window already gone, no "destroy" signal would come to end the loop, so it is not
  // started.
  if (!impl_->window) return;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  impl_->loop = loop;
  g_main_loop_run(loop);
  // Cleared before the unref, so that on_destroy cannot reach a freed loop.
  impl_->loop = nullptr;
  g_main_loop_unref(loop);
}

std::string Window::start_uri() const {
  return impl_->options.scheme + "://app/";
}

void Window::apply_mutations(std::string batch_json) {
  // The batch is pasted in as a JavaScript expression, so it must be complete JSON text: []
  // becomes window.__qf.apply([]);
  run_js("window.__qf.apply(" + batch_json + ");");
}

void Window::run_js(std::string code) {
  if (!impl_->view) return;
  // Without a callback the script's result and any error are dropped, and the call returns before
  // the script has finished.
  webkit_web_view_evaluate_javascript(impl_->view, code.data(), gssize(code.size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

}  // namespace qf::shell
