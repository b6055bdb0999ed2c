// The harness's own promises: selectors, text lookup and loud failures.

#include <gtest/gtest.h>

#include "platform/async/timer.h"
#include "platform/webui/testing.h"

using namespace qf::webui;
using qf::webui::testing::Harness;

namespace {

class Page : public Component {
 public:
  Node render() override {
    return el("div").cls("card export")(
        el("h2")("Title"), el("input").attr("type", "checkbox").id("chk-ios"),
        el("label").attr("for", "chk-ios")("iOS"),
        el("div").cls("row")(el("span").cls("label")("A b"),
                             el("button").cls("btn btn-primary")("Go")),
        el("p")(el("span")("Hello"), " ", el("b")("world")));
  }
};

TEST(Harness, FindsBySelectorsAndText) {
  Harness h;
  h.mount<Page>();
  EXPECT_EQ(h.find("h2").text(), "Title");
  EXPECT_EQ(h.find(".card.export h2").text(), "Title");
  EXPECT_EQ(h.find("#chk-ios").tag, "input");
  // The id given in the markup and the page's own node id are separate things; both selectors must
  // reach the same node.
  EXPECT_EQ(h.find("input[type=\"checkbox\"]").id, h.find("#chk-ios").id);
  EXPECT_EQ(h.find("[for=chk-ios]").text(), "iOS");
  EXPECT_EQ(h.find("button.btn.btn-primary").text(), "Go");
  EXPECT_EQ(h.count(".row span"), 1u);
  EXPECT_EQ(h.count("span"), 2u);
  EXPECT_FALSE(h.exists(".btn-secondary"));
  EXPECT_FALSE(h.exists(".row h2"));
  EXPECT_EQ(h.find("p").text(), "Hello world");
  // No child holds the whole phrase; the p matches because its text joins the span, the blank and
  // the b.
  EXPECT_EQ(h.find_text("Hello world").tag, "p");
  EXPECT_EQ(h.find_text("A b").attr("class"), "label");
  EXPECT_THROW(h.find(".missing"), std::runtime_error);
  EXPECT_THROW(h.find_text("nope"), std::runtime_error);
  EXPECT_THROW(h.click("h2"), std::runtime_error);  // nothing listens there
}

}  // namespace

namespace {

struct Title {
  std::string text;
  // Equality decides whether handed-over props cause a render; the second "one" below must not.
  bool operator==(const Title&) const = default;
};

class Heading : public WithProps<Title> {
 public:
  using WithProps::WithProps;
  Node render() override {
    // Counted inside render, so a skipped render shows as an unchanged number.
    ++renders;
    return el("h1")(props().text);
  }
  int renders = 0;
};

TEST(Harness, HandsNewPropsOverAndReportsTasksThatDoNotSettle) {
  Harness h;
  auto& heading = h.mount<Heading>(Title{"one"});
  h.set_props<Heading>(Title{"one"});
  EXPECT_EQ(heading.renders, 1);
  h.set_props<Heading>(Title{"two"});
  EXPECT_EQ(heading.renders, 2);
  EXPECT_EQ(h.find("h1").text(), "two");

  // The sleep of an hour outlasts the 20 ms that settle is given below, so the task is still
  // running then and settle has to throw.
  heading.spawn(
      []() -> qf::async::Task<void> { co_await qf::async::sleep(std::chrono::hours(1)); });
  EXPECT_THROW(h.settle(std::chrono::milliseconds(20)), std::runtime_error);
  // Unmounting drops the component's task, so the next settle has nothing left to wait for and
  // returns without waiting out the hour.
  h.unmount();
  EXPECT_NO_THROW(h.settle());
}

}  // namespace
