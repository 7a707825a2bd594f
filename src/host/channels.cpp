/*
 * Queues events per channel and serves them to pages by long polling. A fetch is answered at once
 * if there is something to tell; otherwise it is parked as a waiter until send or close wakes it
 * or its timer runs out. Whichever comes first sets the waiter's done flag under the channel's
 * mutex, so a parked fetch gets one answer. Replies run after the channel's mutex is released, so
 * a reply may use the same channel again.
 */
#include "host/channels.h"

#include <charconv>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

namespace brimla::host {

// A parked fetch, owned by both the channel's list and the timer's handler, so it outlives its
// removal from the list until the handler has run.
struct Channel::Waiter {
  std::optional<std::uint64_t> after;
  Reply reply;
  std::unique_ptr<asio::steady_timer> timer;
  bool done = false;  // guarded by the channel's mutex
};

void Channel::send(Json message) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    queue_.push_back({next_++, std::move(message)});
  }
  wake();
}

void Channel::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
  }
  wake();
}

// `after` acknowledges events: with 3, 4 and 5 queued, after = 4 drops 3 and 4 and answers with 5.
// What is answered stays queued until a later fetch acknowledges it, so repeating a fetch yields
// the same events again.
std::optional<Json> Channel::take_locked(std::optional<std::uint64_t> after) {
  if (after)
    while (!queue_.empty() && queue_.front().index <= *after) queue_.pop_front();
  if (queue_.empty() && !closed_) return std::nullopt;
  Json events = Json::array();
  for (const Event& e : queue_) events.push_back(Json{{"index", e.index}, {"message", e.message}});
  return Json{{"events", std::move(events)}, {"closed", closed_}};
}

void Channel::wake() {
  std::vector<std::pair<Reply, Json>> ready;
  {
    std::lock_guard lock(mutex_);
    for (auto& waiter : waiters_) {
      if (waiter->done) continue;
      if (auto answer = take_locked(waiter->after)) {
        waiter->done = true;
        // Cancelling does not run the handler here; it is queued and later finds done set. Running
        // it inline would deadlock on the mutex held.
        if (waiter->timer) waiter->timer->cancel();
        ready.emplace_back(std::move(waiter->reply), std::move(*answer));
      }
    }
    std::erase_if(waiters_, [](const auto& w) { return w->done; });
  }
  for (auto& [reply, answer] : ready) reply(std::move(answer));
}

ChannelRegistry::ChannelRegistry(asio::any_io_executor timers, std::chrono::milliseconds wait)
    : timers_(std::move(timers)), wait_(wait) {}

std::shared_ptr<Channel> ChannelRegistry::get_or_make(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto& slot = channels_[id];
  if (!slot) slot = std::make_shared<Channel>(id);
  return slot;
}

std::shared_ptr<Channel> ChannelRegistry::resolve(const Json& reference) {
  if (!reference.is_string()) return nullptr;
  const std::string& text = reference.get_ref<const std::string&>();
  if (!text.starts_with(kChannelPrefix)) return nullptr;
  const char* first = text.data() + kChannelPrefix.size();
  const char* last = text.data() + text.size();
  std::uint64_t id = 0;
  auto [end, error] = std::from_chars(first, last, id);
  // The whole rest must be a number: "__CHANNEL__:12" gives 12, while "12x", an empty id or one
  // beyond 64 bits names no channel.
  if (error != std::errc() || end != last || first == last) return nullptr;
  return get_or_make(id);
}

// The two mutexes are taken one after the other, never nested. The result still holds in between,
// because a closed channel accepts no more events.
void ChannelRegistry::forget_if_finished(const std::shared_ptr<Channel>& channel) {
  bool finished;
  {
    std::lock_guard lock(channel->mutex_);
    finished = channel->closed_ && channel->queue_.empty();
  }
  if (!finished) return;
  std::lock_guard lock(mutex_);
  // The id may meanwhile belong to a newer channel, which must stay.
  if (auto found = channels_.find(channel->id()); found != channels_.end() && found->second == channel)
    channels_.erase(found);
}

void ChannelRegistry::fetch(std::uint64_t id, std::optional<std::uint64_t> after, Reply reply) {
  auto channel = get_or_make(id);
  std::optional<Json> answer;
  {
    // Checking the queue and parking happen under one lock; otherwise an event sent in between
    // would wake nobody and wait for the next fetch.
    std::lock_guard lock(channel->mutex_);
    answer = channel->take_locked(after);
    if (!answer) {
      auto waiter = std::make_shared<Channel::Waiter>();
      waiter->after = after;
      waiter->reply = std::move(reply);
      waiter->timer = std::make_unique<asio::steady_timer>(timers_, wait_);
      channel->waiters_.push_back(waiter);
      // The error code is ignored because done already tells a cancelled wait from an expired one.
      waiter->timer->async_wait([channel, waiter](const std::error_code&) {
        Reply late;
        {
          std::lock_guard lock(channel->mutex_);
          if (waiter->done) return;
          waiter->done = true;
          late = std::move(waiter->reply);
          std::erase(channel->waiters_, waiter);
        }
        late(Json{{"events", Json::array()}, {"closed", false}});
      });
      return;
    }
  }
  // A closed channel whose last events the page now has is done with.
  if (answer->at("closed").get<bool>() && after) {
    const auto& events = answer->at("events");
    if (events.empty()) forget_if_finished(channel);
  }
  reply(std::move(*answer));
}

std::size_t ChannelRegistry::size() const {
  std::lock_guard lock(mutex_);
  return channels_.size();
}

namespace {

class ChannelPlugin final : public Plugin {
 public:
  explicit ChannelPlugin(std::shared_ptr<ChannelRegistry> registry) : registry_(std::move(registry)) {}
  std::string_view group() const override { return "__channel__"; }

  bool handle(std::string_view name, const Request& request, Reply reply) override {
    if (name != "fetch") return false;
    const Json& args = request.args;
    auto id = args.find("id");
    if (id == args.end() || !id->is_number_unsigned()) {
      reply(std::unexpected(std::string("invalid args `id` for command `fetch`: expected a channel id")));
      return true;
    }
    std::optional<std::uint64_t> after;
    // An `after` of another type counts as absent, so nothing is dropped from the queue.
    if (auto a = args.find("after"); a != args.end() && a->is_number_unsigned()) after = a->get<std::uint64_t>();
    registry_->fetch(id->get<std::uint64_t>(), after, std::move(reply));
    return true;
  }

 private:
  std::shared_ptr<ChannelRegistry> registry_;
};

}  // namespace

std::shared_ptr<Plugin> make_channel_plugin(std::shared_ptr<ChannelRegistry> registry) {
  return std::make_shared<ChannelPlugin>(std::move(registry));
}

}  // namespace brimla::host
