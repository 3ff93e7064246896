#include "platform/linux/pulse_connection.h"

#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/subscribe.h>
#include <pulse/timeval.h>

#include "core/log.h"

namespace platform::linux::pulse {

using tavrin::Log;

Connection::Connection(std::string server, std::filesystem::path cookie, double retrySeconds)
    : server_(std::move(server)), cookie_(std::move(cookie)), retrySeconds_(retrySeconds) {
  silence_.wentSilent = [this] { wentSilent(); };
}

bool Connection::start(Events events) {
  events_ = std::move(events);
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return false;
  pa_threaded_mainloop_set_name(loop_, "tavrin.sound");
  pa_threaded_mainloop_lock(loop_);
  connect();
  pa_threaded_mainloop_unlock(loop_);
  running_ = pa_threaded_mainloop_start(loop_) >= 0;
  return true;
}

void Connection::stop() {
  if (loop_ && running_) pa_threaded_mainloop_stop(loop_);
  running_ = false;
}

Connection::~Connection() {
  if (!loop_) return;
  stop();
  if (retry_) pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
  drop();
  pa_threaded_mainloop_free(loop_);
}

CallBounds Connection::bounds() const {
  CallBounds s(loop_, context_);
  s.following(ready_, epoch_, silence_);
  return s;
}

void Connection::connect() {
  pa_proplist* properties = pa_proplist_new();
  pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Tavrin Veru");
  pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, "tavrin-veru");
  context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Tavrin Veru", properties);
  pa_proplist_free(properties);
  if (!context_) {
    scheduleRetry();
    return;
  }
  useCookie(context_, cookie_);
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<Connection*>(self)->stateChanged(); }, this);
  const char* server = server_.empty() ? nullptr : server_.c_str();
  if (pa_context_connect(context_, server, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) stateChanged();
}

void Connection::scheduleRetry() {
  if (retry_) return;
  timeval when{};
  pa_gettimeofday(&when);
  pa_timeval_add(&when, pa_usec_t(retrySeconds_ * PA_USEC_PER_SEC));
  retry_ = pa_threaded_mainloop_get_api(loop_)->time_new(
      pa_threaded_mainloop_get_api(loop_), &when,
      [](pa_mainloop_api* api, pa_time_event* event, const timeval*, void* data) {
        auto* self = static_cast<Connection*>(data);
        api->time_free(event);
        self->retry_ = nullptr;
        self->drop();
        self->connect();
      },
      this);
}

void Connection::drop() {
  failing_ = false;
  if (!context_) return;
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
}

void Connection::stateChanged() {
  if (!context_) return;
  pa_threaded_mainloop_signal(loop_, 0);
  const auto state = pa_context_get_state(context_);
  if (state == PA_CONTEXT_READY) {
    ready_ = true;
    ++epoch_;
    silence_.silent = false;
    asking_ = false;
    absenceLogged_ = false;
    if (everConnected_) Log::info("sound: the sound server is back");
    everConnected_ = true;
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context*, pa_subscription_event_type_t event, uint32_t index, void* self) {
          static_cast<Connection*>(self)->events_.changed(event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK,
                                                          event & PA_SUBSCRIPTION_EVENT_TYPE_MASK, index);
        },
        this);
    auto* subscribing =
        pa_context_subscribe(context_,
                             pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                    PA_SUBSCRIPTION_MASK_SINK),
                             nullptr, nullptr);
    if (subscribing) pa_operation_unref(subscribing);
    events_.ready(epoch_);
    return;
  }
  if (PA_CONTEXT_IS_GOOD(state) || failing_) return;
  // Failed or ended: everything of that server is gone with it. The
  // context itself goes at the next try, outside its own callbacks.
  failing_ = true;
  const bool wasReady = ready_;
  ready_ = false;
  if (!absenceLogged_) {
    absenceLogged_ = true;
    if (wasReady) {
      Log::info("sound: the sound server went away; the device gets silence until it is back");
    } else if (!everConnected_) {
      Log::info(std::string("sound: no sound server (") + pa_strerror(pa_context_errno(context_)) +
                "); the device gets silence");
    }
  }
  events_.lost();
  silence_.silent = false;
  asking_ = false;
  scheduleRetry();
}

// A call ran out of time: said once, and the server is asked whether it is
// back without waiting.
void Connection::wentSilent() {
  Log::info("sound: the sound server does not answer; calls to it fail at once until it does");
  askWhetherBack();
}

void Connection::askWhetherBack() {
  if (asking_ || !context_ || !ready_ || !silence_.silent) return;
  // The answer comes on the loop's thread while this context stands (its
  // end cancels the question, and a new connection starts unsilenced).
  auto* asking = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* self = static_cast<Connection*>(data);
        self->asking_ = false;
        if (!self->silence_.silent) return;
        // No answer in libpulse's own time: asked again.
        if (!info) {
          self->askWhetherBack();
          return;
        }
        self->silence_.silent = false;
        Log::info("sound: the sound server answers again");
        self->events_.answersAgain(self->epoch_);
      },
      this);
  asking_ = asking != nullptr;
  if (asking) pa_operation_unref(asking);
}

}  // namespace platform::linux::pulse
