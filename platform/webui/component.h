#pragma once
// Components: C++ classes whose members are their state (created in declaration order) and whose
// render() returns an element tree.
//
//   class Counter : public webui::Component {
//    public:
//     webui::Node render() override {
//       return el("button").on_click([this] { count.update([](int& n) { ++n; }); })(
//           std::to_string(count.read()));
//     }
//    private:
//     webui::Signal<int> count{0};
//   };
//
// A parent places children with child<T>() / child<T>(props); the child lives while its place is
// rendered with the same type and is destroyed, with its tasks, when it is not. Props components
// derive from WithProps<P> and render again when their parent renders them with different props.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

#include "platform/async/scope.h"
#include "platform/async/task.h"
#include "platform/webui/element.h"
#include "platform/webui/signal.h"

namespace qf::webui {

class Renderer;

namespace detail {

// The component whose child is being constructed, so the child's constructor can already look up
// shared context.
inline thread_local Component* mounting_parent = nullptr;

class MountFrame {
 public:
  explicit MountFrame(Component* parent) : previous_(std::exchange(mounting_parent, parent)) {}
  ~MountFrame() { mounting_parent = previous_; }
  MountFrame(const MountFrame&) = delete;
  MountFrame& operator=(const MountFrame&) = delete;

 private:
  Component* previous_;
};

}  // namespace detail

class Component {
 public:
  Component() : parent_(detail::mounting_parent) {}
  virtual ~Component() = default;
  Component(const Component&) = delete;
  Component& operator=(const Component&) = delete;

  virtual Node render() = 0;

  // Shared context: provided by a component for everything below it (and itself).
  template <class T>
  void provide_context(T value) {
    auto owner = std::make_shared<T>(std::move(value));
    contexts_.push_back({std::type_index(typeid(T)), owner.get(), owner});
  }
  template <class T>
  void provide_context_ref(T& object) {
    contexts_.push_back({std::type_index(typeid(T)), &object, nullptr});
  }
  // The nearest provided T; throws std::logic_error when none is.
  template <class T>
  T& use_context() const {
    return *static_cast<T*>(find_context(std::type_index(typeid(T))));
  }

  // Starts a task owned by this component: it is abandoned when the component goes.
  void spawn(async::Task<void> task) { tasks_.spawn(std::move(task)); }
  template <class F>
  requires std::is_invocable_r_v<async::Task<void>, F&> void spawn(F lambda) {
    tasks_.spawn(std::move(lambda));
  }
  std::size_t running_tasks() const { return tasks_.size(); }
  // The scope of those tasks, for code that spawns on the component's behalf.
  async::Scope& task_scope() { return tasks_; }

  // Registers an effect: it runs after this component's first render, and again after the render
  // that follows a write to any signal it read during its last run.
  void effect(std::function<void()> body);

  // Evaluates a script in the page; the result is dropped and a failure ignored.
  void run_js(std::string code) const;

 private:
  friend class Renderer;

  struct Child {
    std::string key;
    const void* type = nullptr;
    std::unique_ptr<Component> component;
  };
  struct Effect {
    std::uint64_t id = 0;
    std::function<void()> body;
    bool pending = true;
  };
  struct Context {
    std::type_index type;
    void* object;
    std::shared_ptr<void> owner;
  };

  void* find_context(std::type_index type) const;

  Component* parent_;
  Renderer* renderer_ = nullptr;
  std::uint64_t id_ = 0;
  int depth_ = 0;
  bool dirty_ = true;
  Node output_;
  std::vector<Child> children_;
  std::vector<std::unique_ptr<Effect>> effects_;
  std::vector<Context> contexts_;
  async::Scope tasks_;
};

template <class P>
class WithProps : public Component {
 public:
  using Props = P;
  explicit WithProps(P props) : props_(std::move(props)) {}

  const P& props() const { return props_; }
  // Takes over the props of the parent's new render; true when they differ from the old ones (by
  // P's operator==), which renders this component again. Props holding callbacks define operator==
  // over the rest, so a new callback is taken over without a render. Props without operator==
  // always render again.
  virtual bool receive_props(P next) {
    bool changed = true;
    if constexpr (std::equality_comparable<P>) changed = !(next == props_);
    props_ = std::move(next);
    return changed;
  }

 protected:
  P props_;
};

namespace detail {

template <class T>
inline constexpr char component_type_tag = 0;

template <class T>
concept HasProps = requires {
  typename T::Props;
};

}  // namespace detail

// The place of a child component that `make` creates; `type` tells kinds of child apart (a place
// rendered with another type gets a new instance). `update` hands the instance new props and says
// whether it must render again; empty: never. child<T>() below is the usual way to make one.
Node child_slot(const void* type, std::function<std::unique_ptr<Component>()> make,
                std::function<bool(Component&)> update = {});

// The place of a child component without props.
template <class T>
requires std::derived_from<T, Component> && std::is_default_constructible_v<T> Node child() {
  return child_slot(&detail::component_type_tag<T>, [] { return std::make_unique<T>(); });
}

// The place of a child component with props.
template <class T>
requires std::derived_from<T, Component> && detail::HasProps<T> Node
child(typename T::Props props) {
  auto shared = std::make_shared<typename T::Props>(std::move(props));
  return child_slot(
      &detail::component_type_tag<T>, [shared] { return std::make_unique<T>(*shared); },
      [shared](Component& instance) { return static_cast<T&>(instance).receive_props(*shared); });
}

}  // namespace qf::webui
