#pragma once
// The build channel: unbounded, several senders (the script's threads), one receiver (the build
// task on the interface thread). Sending never blocks, and a send whose receiver is gone is
// dropped.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace qf {

// One line of the script's output (without its line end), or the one final status.
struct BuildOutputMessage {
  enum class Kind { Line, Status };
  Kind kind = Kind::Line;
  std::string text;

  static BuildOutputMessage line(std::string text) { return {Kind::Line, std::move(text)}; }
  static BuildOutputMessage status(std::string text) { return {Kind::Status, std::move(text)}; }
  bool operator==(const BuildOutputMessage&) const = default;
};

// The final status of a script that exited with status 0.
inline constexpr std::string_view BUILD_STATUS_OK = "__ok__";

namespace detail {
struct BuildChannelState {
  std::mutex mutex;
  std::deque<BuildOutputMessage> queue;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

class BuildSender {
 public:
  explicit BuildSender(std::shared_ptr<detail::BuildChannelState> state);
  BuildSender(const BuildSender& other);
  BuildSender(BuildSender&& other) noexcept : state_(std::move(other.state_)) {}
  BuildSender& operator=(const BuildSender&) = delete;
  BuildSender& operator=(BuildSender&&) = delete;
  ~BuildSender();

  // False when the receiver is gone (the message is dropped).
  bool send(BuildOutputMessage message) const;

 private:
  std::shared_ptr<detail::BuildChannelState> state_;
};

class BuildReceiver {
 public:
  explicit BuildReceiver(std::shared_ptr<detail::BuildChannelState> state)
      : state_(std::move(state)) {}
  BuildReceiver(BuildReceiver&&) noexcept = default;
  BuildReceiver& operator=(BuildReceiver&&) noexcept = default;
  ~BuildReceiver();

  enum class Status { Ready, Empty, Disconnected };
  // Never waits. Disconnected only once the queue is empty and every sender is gone.
  Status try_receive(BuildOutputMessage& out);

 private:
  std::shared_ptr<detail::BuildChannelState> state_;
};

std::pair<BuildSender, BuildReceiver> make_build_channel();

}  // namespace qf
