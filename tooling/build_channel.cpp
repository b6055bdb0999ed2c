/*
 * Passes build messages from several senders to one receiver through a shared, mutex-guarded
 * queue. Creating or copying a sender raises a count and destroying it lowers the count, so the
 * receiver can tell a quiet channel from a finished one.
 */
#include "tooling/build_channel.h"

namespace qf {

BuildSender::BuildSender(std::shared_ptr<detail::BuildChannelState> state)
    : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

BuildSender::BuildSender(const BuildSender& other) : state_(other.state_) {
  std::lock_guard lock(state_->mutex);
  ++state_->senders;
}

BuildSender::~BuildSender() {
  // A moved-from sender has no state, and its place in the count went with the move.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  --state_->senders;
}

bool BuildSender::send(BuildOutputMessage message) const {
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return false;
  state_->queue.push_back(std::move(message));
  return true;
}

BuildReceiver::~BuildReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_alive = false;
  state_->queue.clear();
}

BuildReceiver::Status BuildReceiver::try_receive(BuildOutputMessage& out) {
  std::lock_guard lock(state_->mutex);
  if (!state_->queue.empty()) {
    out = std::move(state_->queue.front());
    state_->queue.pop_front();
    return Status::Ready;
  }
  // Reached only with an empty queue, so messages from departed senders still come out before
  // Disconnected.
  return state_->senders == 0 ? Status::Disconnected : Status::Empty;
}

std::pair<BuildSender, BuildReceiver> make_build_channel() {
  auto state = std::make_shared<detail::BuildChannelState>();
  return {BuildSender(state), BuildReceiver(state)};
}

}  // namespace qf
