/*
 * Draws the header of an open project: a back button, the folder's name, the path of its iOS
 * screenshots and a gear button. The parent supplies the folder and the back callback as props,
 * and receive_props decides whether a change of them matters to what is drawn. Apart from the
 * header, an effect ties the page's scrolling to show_settings_.
 */
#include "ui/interim_screens.h"

#include <optional>
#include <string>

#include "platform/async/completion.h"
#include "platform/encoding/encoding.h"
#include "platform/webui/element.h"
#include "ui/app.h"

namespace qf {

namespace {

namespace fs = std::filesystem;
using webui::el;
using webui::Node;

// Eight teeth around (10, 10) reaching out to 8, and a hole of radius 3.
constexpr const char* GEAR_PATH =
    "M15.93 8.19 L17.90 8.75 L17.90 11.25 L15.93 11.81 L15.47 12.91 L16.47 14.70 L14.70 16.47 "
    "L12.91 15.47 L11.81 15.93 L11.25 17.90 L8.75 17.90 L8.19 15.93 L7.09 15.47 L5.30 16.47 "
    "L3.53 14.70 L4.53 12.91 L4.07 11.81 L2.10 11.25 L2.10 8.75 L4.07 8.19 L4.53 7.09 L3.53 5.30 "
    "L5.30 3.53 L7.09 4.53 L8.19 4.07 L8.75 2.10 L11.25 2.10 L11.81 4.07 L12.91 4.53 L14.70 3.53 "
    "L16.47 5.30 L15.47 7.09Z M13 10A3 3 0 1 0 7 10A3 3 0 1 0 13 10Z";

Node gear_icon() {
  // The even-odd rule leaves the inner circle of the path unpainted, and currentColor gives the
  // icon the text colour of its button.
  return el("svg")
      .attr("width", "20")
      .attr("height", "20")
      .attr("viewBox", "0 0 20 20")
      .attr("fill", "currentColor")(el("path").attr("fill-rule", "evenodd").attr("d", GEAR_PATH));
}

}  // namespace

InterimProjectView::InterimProjectView(InterimProjectViewProps props)
    : WithProps(std::move(props)) {
  // Setting overflow to an empty string removes the inline style, so the stylesheet decides about
  // scrolling again.
  effect([this] {
    run_js(show_settings_.read() ? "document.body.style.overflow = 'hidden';"
                                 : "document.body.style.overflow = '';");
  });
}

bool InterimProjectView::receive_props(InterimProjectViewProps next) {
  // Replaced before the early return: the back button looks up props().on_back when clicked, so a
  // new callback takes effect even when the path, and thus the drawn header, stays the same.
  props_.on_back = std::move(next.on_back);
  if (same_path(props_.project_path, next.project_path)) return false;
  props_.project_path = std::move(next.project_path);
  return true;
}

Node InterimProjectView::render() {
  const fs::path& path = props().project_path;
  // Built for the subtitle only: for "/work/app" it is "/work/app/fastlane/screenshots/ios".
  const fs::path out_dir = path / "fastlane" / "screenshots" / "ios";
  return el("div").cls("app-container")(el("div").cls("header-row")(
      el("div").cls("header-left")(el("button")
                                       .cls("btn btn-icon btn-back")
                                       .attr("title", "Back to project picker")
                                       .on_click([this] { props().on_back(); })("‹"),
                                   el("div")(el("h1")(folder_display_name(path)),
                                             el("p").cls("subtitle")(path_display(out_dir)))),
      el("button").cls("btn btn-icon").attr("title", "Settings")(gear_icon())));
}

}  // namespace qf
