// How long the interface layer takes for its two hot paths:
//   - render and diff a tree of 2,000 elements of which 5 % changed (goal: under 1 ms);
//   - a keystroke: the page's input event in, the state change, the render, the diff and the
//     mutation batch out as JSON (goal: under 2 ms).
// Run: build/<dir>/bench/webui/webui_bench

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/webui/renderer.h"

using namespace qf::webui;

namespace {

constexpr std::size_t ROWS = 1000;  // two elements each: 2,000 elements, 2,000 text nodes

class CountingPage : public Page {
 public:
  void apply_mutations(std::string batch) override { bytes += batch.size(); }
  void run_js(std::string) override {}
  std::size_t bytes = 0;
};

struct Row {
  std::string label;
  bool active = false;
};

std::vector<Row> make_rows() {
  std::vector<Row> rows(ROWS);
  for (std::size_t i = 0; i < ROWS; ++i) rows[i].label = "Row " + std::to_string(i);
  return rows;
}

class Table : public Component {
 public:
  Node render() override {
    return el("ul").cls("table")(each(rows.read(), [](const Row& row) {
      return el("li").cls(row.active ? "row active" : "row")(el("span").cls("label")(row.label));
    }));
  }
  Signal<std::vector<Row>> rows{make_rows()};
};

// 100 of the 2,000 elements change per round: 50 class attributes, 50 texts.
void change_five_percent(Table& table, int round) {
  table.rows.update([round](std::vector<Row>& rows) {
    for (std::size_t k = 0; k < 50; ++k) {
      const std::size_t i = (k * 20 + static_cast<std::size_t>(round)) % ROWS;
      rows[i].active = !rows[i].active;
      rows[(i + 7) % ROWS].label = "Row " + std::to_string(i) + "/" + std::to_string(round);
    }
  });
}

void BM_RenderAndDiff2000With5PercentChanged(benchmark::State& state) {
  CountingPage page;
  Renderer renderer;
  auto table = std::make_unique<Table>();
  Table& t = *table;
  renderer.set_root(std::move(table));
  renderer.attach(page);
  renderer.page_ready();
  renderer.flush();
  int round = 0;
  for (auto _ : state) {
    change_five_percent(t, ++round);
    renderer.flush();
  }
  state.counters["batch_bytes"] =
      benchmark::Counter(static_cast<double>(page.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RenderAndDiff2000With5PercentChanged)->Unit(benchmark::kMicrosecond);

// The same table below a text field that writes its state on every keystroke.
class Form : public Component {
 public:
  Node render() override {
    return el("div")(
        el("input").cls("text-input").value(name.read()).on_input([this](const Event& e) {
          name.set(e.value);
        }),
        el("p").cls("echo")(name.read()), table.render());
  }
  Signal<std::string> name;
  Table table;
};

void BM_Keystroke(benchmark::State& state) {
  CountingPage page;
  Renderer renderer;
  renderer.set_root(std::make_unique<Form>());
  renderer.attach(page);
  renderer.page_ready();
  renderer.flush();
  // The first element created is the form's div; its input comes next.
  const std::string prefix = R"({"type":"event","node":2,"event":"input","value":")";
  std::string typed;
  for (auto _ : state) {
    if (typed.size() == 40) typed.clear();  // a field's worth of text, then start over
    typed += typed.size() % 7 == 6 ? ' ' : 'a';
    renderer.on_message(prefix + typed + R"(","checked":false})");
    renderer.flush();
  }
  state.counters["batch_bytes"] =
      benchmark::Counter(static_cast<double>(page.bytes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMicrosecond);

// 20 child components of 100 elements each; one of them changes, and only that one renders.
struct PanelProps {
  int index = 0;
  Signal<int> version;
  bool operator==(const PanelProps&) const = default;
};

class Panel : public WithProps<PanelProps> {
 public:
  using WithProps::WithProps;
  Node render() override {
    const int v = props().version.read();
    return el("section")(each(std::vector<int>(100, v), [this](int n) {
      return el("p")(std::to_string(props().index) + ":" + std::to_string(n));
    }));
  }
};

class Panels : public Component {
 public:
  Node render() override {
    std::vector<Node> panels;
    for (int i = 0; i < 20; ++i) panels.push_back(child<Panel>(PanelProps{i, versions[i]}));
    return el("main")(std::move(panels));
  }
  std::vector<Signal<int>> versions = std::vector<Signal<int>>(20);
};

void BM_OneOfTwentyChildComponentsChanges(benchmark::State& state) {
  CountingPage page;
  Renderer renderer;
  auto panels = std::make_unique<Panels>();
  Signal<int> fifth = panels->versions[4];
  renderer.set_root(std::move(panels));
  renderer.attach(page);
  renderer.page_ready();
  renderer.flush();
  const auto renders = renderer.render_count();
  for (auto _ : state) {
    fifth.update([](int& v) { ++v; });
    renderer.flush();
  }
  state.counters["renders_per_round"] = benchmark::Counter(
      static_cast<double>(renderer.render_count() - renders), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OneOfTwentyChildComponentsChanges)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
