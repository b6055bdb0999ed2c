#pragma once
// Reactive state. A Signal is a handle to a shared value: copies see the same value, so handlers,
// tasks and child components can hold one. Reading it while a component renders (or an effect
// runs) subscribes that component (or effect); writing it marks the subscribers dirty, and the
// renderer renders them once on a later turn of the loop, never inside the write.
//
// Signals belong to the interface thread: read and write them only there.

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace qf::webui {

namespace detail {

// What receives the marks of written signals: the renderer.
class Core {
 public:
  virtual ~Core() = default;
  // Marks a component or effect for another run; false when it is gone.
  virtual bool mark(std::uint64_t subscriber) = 0;
};

// The render or effect that is running, whose signal reads are recorded.
struct Tracking {
  const std::weak_ptr<Core>* core;
  const Core* raw;
  std::uint64_t subscriber;
};
inline thread_local const Tracking* current_tracking = nullptr;

class TrackingScope {
 public:
  explicit TrackingScope(const Tracking* tracking)
      : previous_(std::exchange(current_tracking, tracking)) {}
  ~TrackingScope() { current_tracking = previous_; }
  TrackingScope(const TrackingScope&) = delete;
  TrackingScope& operator=(const TrackingScope&) = delete;

 private:
  const Tracking* previous_;
};

class CellBase {
 public:
  void track() {
    const Tracking* t = current_tracking;
    if (t == nullptr) return;
    for (const auto& s : subscribers_) {
      if (s.id == t->subscriber && s.raw == t->raw && !s.core.expired()) return;
    }
    subscribers_.push_back({*t->core, t->raw, t->subscriber});
  }
  void notify() {
    for (std::size_t i = 0; i < subscribers_.size();) {
      auto core = subscribers_[i].core.lock();
      if (core && core->mark(subscribers_[i].id)) {
        ++i;
      } else {
        subscribers_.erase(subscribers_.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }

 private:
  struct Subscriber {
    std::weak_ptr<Core> core;
    const Core* raw;
    std::uint64_t id;
  };
  std::vector<Subscriber> subscribers_;
};

}  // namespace detail

template <class T>
class Signal {
 public:
  Signal() requires std::is_default_constructible_v<T> : Signal(T{}) {}
  explicit Signal(T initial) : cell_(std::make_shared<Cell>(std::move(initial))) {}

  // The value; subscribes the running render or effect.
  const T& read() const {
    cell_->track();
    return cell_->value;
  }
  // A copy of the value; subscribes like read().
  T get() const { return read(); }
  // The value without subscribing.
  const T& peek() const { return cell_->value; }

  void set(T value) const {
    cell_->value = std::move(value);
    ++cell_->replacements;
    cell_->notify();
  }
  // How often set() has replaced the value; update() and write() change it in place. A view
  // of a list that only grows in place can keep what it built until the list is replaced.
  std::uint64_t replacements() const { return cell_->replacements; }
  // Changes the value in place: `count.update([](int& n) { ++n; })`.
  template <class F>
  void update(F&& change) const {
    std::forward<F>(change)(cell_->value);
    cell_->notify();
  }

  // Write access that marks the subscribers when it is released:
  //   { auto p = project.write(); p->app_name = value; save(*p); }
  class Write {
   public:
    explicit Write(const Signal& signal) : cell_(signal.cell_) {}
    Write(Write&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Write(const Write&) = delete;
    Write& operator=(const Write&) = delete;
    Write& operator=(Write&&) = delete;
    ~Write() {
      if (cell_) cell_->notify();
    }
    T& operator*() const { return cell_->value; }
    T* operator->() const { return &cell_->value; }

   private:
    std::shared_ptr<typename Signal::Cell> cell_;
  };
  Write write() const { return Write(*this); }

  // The same shared value (not equal contents).
  bool operator==(const Signal& other) const { return cell_ == other.cell_; }

 private:
  struct Cell : detail::CellBase {
    explicit Cell(T initial) : value(std::move(initial)) {}
    T value;
    std::uint64_t replacements = 0;
  };
  std::shared_ptr<Cell> cell_;
};

}  // namespace qf::webui
