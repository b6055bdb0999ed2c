// A long build's output reaching the build log pane of the real window: the output panel (Build
// tab, with the screen's autoscroll script) is shown in a web view, and the lines arrive in
// batches every 50 ms as the build drain hands them over, then the run's final status follows.
// Reports the longest stall of the page's scripts while the lines arrive (a 5 ms timer in the
// page), the longest stall of the interface loop (a 1 ms timer here), and how long after the last
// line the final status, and then every line, is on screen.
//
//   log_pane_bench [lines [lines-per-batch]]      (default 200000 lines, 5000 per batch)
//
// Needs a display: Xvfb :N -screen 0 1280x1024x24 & DISPLAY=:N log_pane_bench

#include <glib.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "bench/support/stall_watch.h"
#include "model/project_state.h"
#include "model/settings.h"
#include "platform/shell/window.h"
#include "platform/webui/component.h"
#include "platform/webui/mutations.h"
#include "platform/webui/runtime.h"
#include "ui/app.h"
#include "ui/output_panel.h"
#include "ui/project_screen.h"
#include "ui/project_view.h"

namespace {

using Clock = std::chrono::steady_clock;
using qf::bench::StallWatch;
using qf::webui::el;

constexpr auto BATCH_INTERVAL_MS = 50;
constexpr const char* SCRIPT = "build_android_release.sh";

double ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Build-tool output: mostly plain lines, some warnings and errors so every line class shows.
std::string output_line(std::size_t i) {
  if (i % 97 == 0)
    return fmt::format("warning: unused variable `frame_{}` in crates/ui/src/view.rs", i);
  if (i % 1009 == 0) return fmt::format("error[E0425]: cannot find value `x{}` in this scope", i);
  return fmt::format("   Compiling quilt-crate-{} v0.{}.{} (/home/dev/app/crates/part-{})", i,
                     i % 7, i % 13, i % 41);
}

// In the page: a 5 ms timer keeps the longest gap between its runs (the mutation batches are timed
// as well); the first frames that show the final status and every line are reported at once, the
// rest on request.
constexpr const char* PAGE_WATCH_JS = R"((() => {
  const post = (m) => window.webkit.messageHandlers.quiltframe.postMessage(JSON.stringify(m));
  const status = document.getElementsByClassName('build-success');
  const logs = document.getElementsByClassName('build-log-scroll');
  let last = performance.now(), longest = 0, seen = false, all = false;
  let applyLongest = 0, applyTotal = 0;
  const apply = window.__qf.apply;
  window.__qf.apply = (batch) => {
    const t = performance.now();
    apply(batch);
    const d = performance.now() - t;
    applyLongest = Math.max(applyLongest, d);
    applyTotal += d;
  };
  const lastLine = (box) => {
    let last = box;
    while (last.lastElementChild !== null) last = last.lastElementChild;
    return last.textContent;
  };
  const beat = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (!seen && status.length > 0) {
      seen = true;
      requestAnimationFrame(() => post({ type: 'bench', what: 'status' }));
    }
    if (seen && !all && logs.length > 0 && lastLine(logs[0]) === window.__benchLast) {
      all = true;
      requestAnimationFrame(() => post({ type: 'bench', what: 'all' }));
    }
    setTimeout(beat, 5);
  };
  window.__bench = {
    // The page's own start is not the log's doing: the watch starts over when the feed does.
    start: () => { longest = 0; },
    report: () => post({ type: 'bench', what: 'stall', longest, applyLongest, applyTotal,
                         lines: logs.length > 0 ? logs[0].getElementsByTagName('p').length : 0 }),
  };
  setTimeout(beat, 5);
})();)";

struct Feed {
  std::size_t lines = 200000;
  std::size_t batch = 5000;
};

// The output panel on the Build tab of a project screen whose build is running.
class BenchScreen : public qf::webui::Component {
 public:
  explicit BenchScreen(Feed feed) : feed_(feed) {
    screen_.settings = qf::webui::Signal<qf::Settings>(qf::Settings{});
    screen_.project = qf::webui::Signal<qf::ProjectState>(qf::ProjectState::with_defaults());
    screen_.output_tab = qf::webui::Signal<qf::OutputTab>(qf::OutputTab::Build);
    screen_.build_phase = qf::webui::Signal<qf::BuildPhase>(qf::BuildPhase::running(SCRIPT));
    screen_.tasks = &task_scope();
    effect([this] {
      screen_.progress_log.read();
      screen_.publish_log.read();
      screen_.android_publish_log.read();
      screen_.build_log.read();
      run_js(qf::SCROLL_LOGS_JS);
    });
    effect([this] {
      if (started_) return;
      started_ = true;
      std::string last = "window.__benchLast = ";
      qf::webui::append_json_string(last, output_line(feed_.lines - 1));
      run_js(last + ";");
      run_js(PAGE_WATCH_JS);
      // Give the page a moment to settle before the build starts talking.
      g_timeout_add(500, &BenchScreen::start_feed, this);
    });
  }

  qf::webui::Node render() override {
    return qf::webui::fragment_of(
        el("link").attr("rel", "stylesheet").attr("href", qf::STYLESHEET_HREF),
        el("div").cls("app-container")(qf::render_output_panel(screen_)));
  }

  Clock::time_point ended{};  // when the final status was set
  StallWatch watch;

 private:
  static gboolean start_feed(gpointer self) {
    auto* s = static_cast<BenchScreen*>(self);
    s->watch.start();
    s->run_js("window.__bench.start();");
    g_timeout_add(BATCH_INTERVAL_MS, &BenchScreen::feed_batch, s);
    return G_SOURCE_REMOVE;
  }

  static gboolean feed_batch(gpointer self) {
    auto* s = static_cast<BenchScreen*>(self);
    const std::size_t end = std::min(s->fed_ + s->feed_.batch, s->feed_.lines);
    s->screen_.build_log.update([&](qf::ActivityLog& log) {
      for (std::size_t i = s->fed_; i < end; ++i) log.push_back(output_line(i));
    });
    s->fed_ = end;
    if (s->fed_ < s->feed_.lines) return G_SOURCE_CONTINUE;
    s->screen_.build_phase.set(qf::BuildPhase::success(SCRIPT));
    s->ended = Clock::now();
    return G_SOURCE_REMOVE;
  }

 private:
  Feed feed_;
  qf::ProjectScreen screen_;
  std::size_t fed_ = 0;
  bool started_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  Feed feed;
  if (argc > 1) feed.lines = std::strtoull(argv[1], nullptr, 10);
  if (argc > 2) feed.batch = std::max<std::size_t>(1, std::strtoull(argv[2], nullptr, 10));
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "log_pane_bench needs a display (start Xvfb and set DISPLAY)\n");
    return 77;
  }
  // The screen's state reads no files, but keep the settings of whoever runs this out of reach.
  const auto home = std::filesystem::temp_directory_path() / "qf-log-pane-bench";
  std::filesystem::create_directories(home);
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);

  qf::shell::Window window({.title = "log pane bench",
                            .width = 1020,
                            .height = 860,
                            .assets_dir = QF_SOURCE_ASSETS_DIR,
                            .scheme = "quiltframe",
                            .message_handler = "quiltframe"});
  auto root = std::make_unique<BenchScreen>(feed);
  BenchScreen& bench = *root;
  qf::webui::Runtime runtime(std::move(root));
  runtime.attach(window);

  double status_after_ms = -1;
  double all_after_ms = -1;
  double page_stall_ms = -1;
  std::size_t page_lines = 0;
  double apply_longest_ms = -1;
  double apply_total_ms = -1;
  window.on_message([&](std::string_view message) {
    const auto parsed = nlohmann::json::parse(message, nullptr, false);
    if (!parsed.is_object() || parsed.value("type", "") != "bench") {
      runtime.on_message(message);
      return;
    }
    const std::string what = parsed.value("what", "");
    if (what == "status") {
      status_after_ms = ms(Clock::now() - bench.ended);
    } else if (what == "all") {
      all_after_ms = ms(Clock::now() - bench.ended);
      window.run_js("window.__bench.report();");
    } else {
      page_stall_ms = parsed.value("longest", -1.0);
      page_lines = parsed.value("lines", std::size_t{0});
      apply_longest_ms = parsed.value("applyLongest", -1.0);
      apply_total_ms = parsed.value("applyTotal", -1.0);
      window.close();
    }
  });
  // A run that never shows its status ends here rather than hanging.
  g_timeout_add_seconds(
      600,
      [](gpointer w) {
        static_cast<qf::shell::Window*>(w)->close();
        return G_SOURCE_REMOVE;
      },
      &window);

  const auto started = Clock::now();
  window.open();
  window.run();
  fmt::print("{} lines in batches of {} every {} ms ({:.1f} s in all)\n", feed.lines, feed.batch,
             BATCH_INTERVAL_MS, ms(Clock::now() - started) / 1000);
  fmt::print("lines on the page:                   {}\n", page_lines);
  fmt::print("longest page script stall:           {:.0f} ms\n", page_stall_ms);
  fmt::print("longest batch applied by the page:    {:.0f} ms ({:.0f} ms in all)\n",
             apply_longest_ms, apply_total_ms);
  fmt::print("longest interface loop stall:        {:.0f} ms\n", ms(bench.watch.longest));
  fmt::print("final status shown after last line:  {:.0f} ms\n", status_after_ms);
  fmt::print("every line shown after last line:    {:.0f} ms\n", all_after_ms);
  return status_after_ms < 0 ? 1 : 0;
}
