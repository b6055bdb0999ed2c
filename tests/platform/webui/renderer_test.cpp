// Signals, batching, events, effects, child components and tasks, seen through the headless page.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/async/async.h"
#include "platform/webui/runtime.h"
#include "platform/webui/testing.h"

using namespace std::chrono_literals;
using namespace qf::webui;
using qf::async::Task;
using qf::webui::testing::Harness;

namespace {

class Counter : public Component {
 public:
  Node render() override {
    return el("div").cls("counter")(el("span").cls("count")(std::to_string(count.read())),
                                    el("button").cls("twice").on_click([this] {
                                      count.update([](int& n) { ++n; });
                                      count.update([](int& n) { ++n; });
                                      // Taken after both writes: if a write rendered at once, this
                                      // would already be above 1.
                                      renders_seen_in_handler = renders;
                                    })("+2"));
  }
  Signal<int> count{0};
  int renders = 0;
  int renders_seen_in_handler = -1;
};

class CountingCounter : public Counter {
 public:
  // Counts around the base render, which must still run here because its read of count is what
  // ties the component to the signal.
  Node render() override {
    ++renders;
    return Counter::render();
  }
};

TEST(Signals, TwoWritesInOneHandlerGiveOneRenderAfterTheHandler) {
  Harness h;
  auto& c = h.mount<CountingCounter>();
  ASSERT_EQ(c.renders, 1);
  const auto batches = h.batches().size();
  h.click(".twice");
  EXPECT_EQ(c.renders_seen_in_handler, 1);  // nothing rendered inside the handler
  EXPECT_EQ(c.renders, 2);
  EXPECT_EQ(h.batches().size(), batches + 1);
  EXPECT_EQ(h.find(".count").text(), "2");
  EXPECT_EQ(h.last_ops(), std::vector<std::string>{"settext"});
}

TEST(Signals, WritesOutsideHandlersAlsoRenderOncePerTurn) {
  Harness h;
  auto& c = h.mount<CountingCounter>();
  c.count.set(5);
  c.count.set(6);
  c.count.set(7);
  EXPECT_EQ(c.renders, 1);
  h.flush();
  EXPECT_EQ(c.renders, 2);
  EXPECT_EQ(h.find(".count").text(), "7");
  // A write of a signal nobody rendered from renders nothing.
  Signal<int> unrelated{0};
  unrelated.set(1);
  h.flush();
  EXPECT_EQ(c.renders, 2);
}

// A list whose buttons report which item they stand for.
class Picker : public Component {
 public:
  Node render() override {
    return el("ul")(each(items.read(), [this](const std::string& item) {
      // item is captured by value, since the handler runs long after the loop over the items has
      // ended.
      return el("li")(el("button").on_click([this, item] { picked.push_back(item); })(item));
    }));
  }
  Signal<std::vector<std::string>> items{std::vector<std::string>{"a", "b", "c"}};
  std::vector<std::string> picked;
};

// Replacing a handler for the same event sends no mutation, so a click must be looked up in the
// tree as it stands now. Position 0 goes from a to c, and its click must report c and not a, which
// gives b, c, b in all.
TEST(Events, GoToTheHandlerOfTheCurrentTreeAfterItChanged) {
  Harness h;
  auto& p = h.mount<Picker>();
  h.click(h.find_text("b", "button"));
  p.items.set({"c", "b"});  // same positions, other items
  h.flush();
  const auto buttons = h.find_all("button");
  ASSERT_EQ(buttons.size(), 2u);
  h.click(*buttons[0]);
  h.click(*buttons[1]);
  EXPECT_EQ(p.picked, (std::vector<std::string>{"b", "c", "b"}));
  // An event for a node that is gone is ignored.
  const auto stale = buttons[1]->id;
  p.items.set({"x"});
  h.flush();
  // dispatch gives false when no handler took the event; the id belonged to the second button,
  // which went away when the list shrank to one item.
  EXPECT_FALSE(h.renderer().dispatch(stale, "click", {}));
  EXPECT_EQ(p.picked.size(), 3u);
}

TEST(Events, BubbleToListeningAncestorsAndMalformedMessagesAreIgnored) {
  Harness h;
  std::vector<std::string> got;
  struct Nested : Component {
    std::vector<std::string>* got;
    explicit Nested(std::vector<std::string>* g) : got(g) {}
    Node render() override {
      return el("div").cls("outer").on_click([this] { got->push_back("outer"); })(
          el("button").on_click([this] { got->push_back("button"); })(el("span")("label")));
    }
  };
  h.mount<Nested>(&got);
  // The span has no handler of its own; the event climbs to the button and then to the div,
  // innermost first.
  h.click("span");
  EXPECT_EQ(got, (std::vector<std::string>{"button", "outer"}));
  // These range from text that is no JSON and an event without a node to a node id given as text,
  // an id that no node has and an event name that is a number. None may throw or reach a handler.
  for (const char* bad : {"", "not json", "[1,2]", R"({"type":"event"})",
                          R"({"type":"event","node":"1","event":"click"})",
                          R"({"type":"event","node":99999,"event":"click"})",
                          R"({"type":"event","node":1,"event":7,"value":3})"}) {
    SCOPED_TRACE(bad);
    h.post(bad);
  }
  EXPECT_EQ(got.size(), 2u);
}

class Form : public Component {
 public:
  Node render() override {
    return el("div")(el("input").cls("name").value(name.read()).on_input([this](const Event& e) {
      if (e.value.size() <= 5) name.set(e.value);  // longer text is refused
    }),
                     el("input")
                         .cls("steps")
                         .value(std::to_string(steps.read()))
                         .on_input([this](const Event& e) {
                           // The state can differ from what was typed: 5 is stored as 10 and 99 as
                           // 50, and the field has to follow the state.
                           steps.set(std::clamp(std::stoi(e.value), 10, 50));
                         }),
                     el("input")
                         .attr("type", "checkbox")
                         .cls("flag")
                         .checked(flag.read())
                         .on_change([this](const Event& e) { flag.set(e.value == "true"); }),
                     el("span").cls("echo")(name.read()));
  }
  Signal<std::string> name{std::string("ab")};
  Signal<int> steps{20};
  Signal<bool> flag{false};
};

TEST(ControlledInputs, FollowTheRenderedValue) {
  Harness h;
  auto& f = h.mount<Form>();
  EXPECT_EQ(h.find(".name").value(), "ab");
  EXPECT_FALSE(h.find(".name").attr("value"));  // a property, not an attribute

  h.input(".name", "abc");
  EXPECT_EQ(f.name.peek(), "abc");
  EXPECT_EQ(h.find(".echo").text(), "abc");

  // Refused text: nothing changed, so nothing renders and the page keeps what the user typed...
  const auto batches = h.batches().size();
  h.input(".name", "abcdefgh");
  EXPECT_EQ(f.name.peek(), "abc");
  EXPECT_EQ(h.find(".name").value(), "abcdefgh");
  EXPECT_EQ(h.batches().size(), batches);
  // ...until the next render, which shows the state again.
  f.steps.set(30);
  h.flush();
  EXPECT_EQ(h.find(".name").value(), "abc");
  EXPECT_EQ(h.find(".steps").value(), "30");
  // Typing that the state takes over is not disturbed by a later render.
  h.input(".name", "abcd");
  // The handler stored abcd, so field and state agree and this render for steps has no reason to
  // touch the name.
  f.steps.set(31);
  h.flush();
  EXPECT_EQ(h.find(".name").value(), "abcd");

  // A value the state changed into something else is put into the field.
  h.input(".steps", "5");
  EXPECT_EQ(f.steps.peek(), 10);
  EXPECT_EQ(h.find(".steps").value(), "10");

  h.check(".flag", true);
  EXPECT_TRUE(f.flag.peek());
  EXPECT_TRUE(h.find(".flag").checked());
  f.flag.set(false);
  h.flush();
  EXPECT_FALSE(h.find(".flag").checked());
}

// A checkbox whose click changes nothing (the handler only saves) shows the state again.
class StubbornBox : public Component {
 public:
  Node render() override {
    return el("input")
        .attr("type", "checkbox")
        .cls("box")
        .checked(on.read())
        .on_change([this](const Event&) { on.update([](bool&) {}); });  // rewrites the same value
  }
  Signal<bool> on{true};
};

TEST(ControlledInputs, AClickThatChangesNothingIsUndoneByTheRender) {
  Harness h;
  h.mount<StubbornBox>();
  EXPECT_TRUE(h.find(".box").checked());
  // The user's click turns the page's box off while the state stays true. The handler's write
  // still causes a render, and that render has to set the box again even though checked is true in
  // both trees.
  h.check(".box", false);
  EXPECT_TRUE(h.find(".box").checked());
}

class Effects : public Component {
 public:
  Effects() {
    // Registered in the constructor but first run after the first render. What it reads decides
    // when it runs again: a write of open does that, a write of other does not.
    effect([this] {
      ++runs;
      run_js(open.read() ? "lock" : "unlock");
    });
  }
  Node render() override {
    return el("div")(el("p")(open.read() ? "open" : "closed"),
                     el("p")(std::to_string(other.read())));
  }
  Signal<bool> open{false};
  Signal<int> other{0};
  int runs = 0;
};

TEST(Effects, RunAfterTheFirstRenderAndAfterRendersThatFollowTheirInputs) {
  Harness h;
  auto& e = h.mount<Effects>();
  EXPECT_EQ(e.runs, 1);
  EXPECT_EQ(h.scripts(), std::vector<std::string>{"unlock"});

  e.other.set(1);  // read by the render, not by the effect
  h.flush();
  EXPECT_EQ(h.find_all("p")[1]->text(), "1");
  EXPECT_EQ(e.runs, 1);

  const auto batches = h.batches().size();
  e.open.set(true);
  h.flush();
  EXPECT_EQ(e.runs, 2);
  EXPECT_EQ(h.scripts().back(), "lock");
  EXPECT_EQ(h.batches().size(), batches + 1);  // the batch went out before the effect ran

  // The old value is not compared with the new one, so this counts as a change and the effect runs
  // a third time.
  e.open.set(true);  // a write, even of the same value
  h.flush();
  EXPECT_EQ(e.runs, 3);
}

// ---- child components ----

struct Labelled {
  std::string label;
  std::function<void()> on_click;  // taken over, not compared
  // Callbacks can't be compared, so equality looks at the label alone. Two values with the same
  // label count as equal even if their callbacks do different things.
  bool operator==(const Labelled& other) const { return label == other.label; }
};

class Badge : public WithProps<Labelled> {
 public:
  using WithProps::WithProps;
  Node render() override {
    ++renders;
    // The callback is looked up in props() at the click rather than copied at render time. A copy
    // would go stale, because equal props replace the callback without a new render.
    return el("button").cls("badge").on_click([this] { props().on_click(); })(
        props().label, " ", std::to_string(local.read()));
  }
  Signal<int> local{0};
  int renders = 0;
};

class Parent : public Component {
 public:
  Parent() { provide_context(std::string("shared")); }
  Node render() override {
    const int n = tick.read();
    return el("div")(
        el("p").cls("tick")(std::to_string(n)), when(show.read(), [&] {
          return child<Badge>(Labelled{label.read(), [this, n] { clicks.push_back(n); }});
        }));
  }
  Signal<int> tick{0};
  Signal<bool> show{true};
  Signal<std::string> label{std::string("one")};
  std::vector<int> clicks;
};

TEST(Children, RenderAgainOnlyWhenTheirPropsChangeButTakeOverNewCallbacks) {
  Harness h;
  auto& p = h.mount<Parent>();
  const auto renders = h.render_count();
  p.tick.set(1);
  h.flush();
  EXPECT_EQ(h.render_count(), renders + 1);  // the parent only: equal props
  h.click(".badge");
  EXPECT_EQ(p.clicks, std::vector<int>{1});  // the new callback all the same

  p.label.set("two");
  h.flush();
  // One render for the tick and two for the new label: the parent and, as its props now differ,
  // the badge. The click in between renders nothing, since it only adds to clicks.
  EXPECT_EQ(h.render_count(), renders + 3);
  EXPECT_EQ(h.find(".badge").text(), "two 0");
}

TEST(Children, AConditionalChildComesBackWithFreshState) {
  Harness h;
  auto& p = h.mount<Parent>();
  // The child's own state changes render only the child.
  h.click(".badge");
  h.flush();
  // Each write gets its own flush; both in one turn would give a single render with show true
  // again, and the child would never leave.
  p.show.set(false);
  h.flush();
  EXPECT_FALSE(h.exists(".badge"));
  p.show.set(true);
  h.flush();
  EXPECT_EQ(h.find(".badge").text(), "one 0");
}

class ContextReader : public Component {
 public:
  Node render() override { return el("p").cls("ctx")(seen); }
  std::string seen = use_context<std::string>();  // available while constructing
};

class ContextParent : public Component {
 public:
  // Done in the constructor, so the value is in place before render creates the child, whose
  // constructor already asks for it.
  ContextParent() { provide_context(std::string("from parent")); }
  Node render() override { return child<ContextReader>(); }
};

TEST(Children, SeeSharedContextFromTheirConstructor) {
  Harness h;
  h.provide(std::string("from harness"));
  h.mount<ContextParent>();
  EXPECT_EQ(h.find(".ctx").text(), "from parent");
  // Mounted as the root it has no parent to provide a string, so the lookup ends at the harness.
  // Without that either, as below, the constructor throws.
  h.mount<ContextReader>();
  EXPECT_EQ(h.find(".ctx").text(), "from harness");
  Harness bare;
  EXPECT_THROW(bare.mount<ContextReader>(), std::logic_error);
}

// ---- tasks ----

class Worker : public Component {
 public:
  explicit Worker(std::atomic<bool>* release, std::atomic<bool>* job_ended, bool* resumed)
      : release_(release), job_ended_(job_ended), resumed_(resumed) {}
  Node render() override {
    return el("button").cls("start").on_click([this] { spawn(work()); })(status.read());
  }
  Task<void> work() {
    status.set("working");
    // The job runs on another thread and may outlive the component, so it captures copies of the
    // two pointers and not this.
    auto job = [release = release_, ended = job_ended_] {
      while (!*release) std::this_thread::sleep_for(1ms);
      *ended = true;
      return std::string("done");
    };
    // Everything after this line runs only if the component still exists when the job ends.
    auto result = co_await qf::async::run_blocking(job);
    *resumed_ = true;
    status.set(*result);
  }
  Signal<std::string> status{std::string("idle")};

 private:
  std::atomic<bool>* release_;
  std::atomic<bool>* job_ended_;
  bool* resumed_;
};

TEST(Tasks, FinishWhileTheComponentStays) {
  std::atomic<bool> release = true, ended = false;
  bool resumed = false;
  Harness h;
  h.mount<Worker>(&release, &ended, &resumed);
  h.click(".start");
  h.settle();
  EXPECT_TRUE(resumed);
  EXPECT_EQ(h.find(".start").text(), "done");
}

TEST(Tasks, AreAbandonedWhenTheComponentGoes) {
  std::atomic<bool> release = false, ended = false;
  bool resumed = false;
  Harness h;
  h.mount<Worker>(&release, &ended, &resumed);
  h.click(".start");
  EXPECT_EQ(h.find(".start").text(), "working");
  EXPECT_EQ(h.running_tasks(), 1u);
  // The job is still held back here, so the component goes while its task waits. Only then may
  // release be set, otherwise the job could finish first.
  h.unmount();
  EXPECT_EQ(h.running_tasks(), 0u);
  release = true;
  // The job itself isn't stopped by the unmount; waiting for its end also keeps the flags it
  // points to alive until it has used them.
  ASSERT_TRUE(h.run_until([&] { return ended.load(); }));
  h.run_until([] { return false; }, 30ms);  // room for the late result to arrive
  EXPECT_FALSE(resumed);
  EXPECT_EQ(h.html(), "");
}

// ---- the runtime as the window uses it ----

class RecordingPage : public Page {
 public:
  void apply_mutations(std::string batch) override { batches.push_back(std::move(batch)); }
  void run_js(std::string code) override { scripts.push_back(std::move(code)); }
  std::vector<std::string> batches;
  std::vector<std::string> scripts;
};

TEST(Runtime, SendsTheWholeTreeWhenThePageIsReadyAndAgainAfterAReload) {
  RecordingPage page;
  Runtime runtime(std::make_unique<Effects>());
  runtime.attach(page);
  qf::async::run_until([] { return false; }, 10ms);
  EXPECT_TRUE(page.batches.empty());  // nothing before the page can take it
  runtime.on_message(R"({"type":"ready"})");
  qf::async::run_until([&] { return !page.batches.empty(); }, 1000ms);
  ASSERT_EQ(page.batches.size(), 1u);
  EXPECT_NE(page.batches[0].find(R"(["text",)"), std::string::npos);
  EXPECT_EQ(page.scripts, std::vector<std::string>{"unlock"});

  runtime.on_message(R"({"type":"ready"})");
  qf::async::run_until([&] { return page.batches.size() == 2; }, 1000ms);
  ASSERT_EQ(page.batches.size(), 2u);
  // A reload starts from an empty page, so the second batch opens by creating an element instead
  // of changing one.
  EXPECT_EQ(page.batches[1].substr(0, 6), R"([["el")");
  EXPECT_NE(page.batches[1].find(R"(["append",0,)"), std::string::npos);
}

}  // namespace
