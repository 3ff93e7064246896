// A call that waits for the sound server, made on the server loop's own
// thread, would wait for itself: a build with the queue checks stops there.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/pulse_calls.h"

namespace platform::linux::pulse {
namespace pulse_loop_thread_test {

// Runs `call` on a loop's thread (no server needed), and waits a while for
// it to end the process.
void onTheLoopsThread(std::function<void(pa_threaded_mainloop*)> call) {
  struct Job {
    pa_threaded_mainloop* loop;
    std::function<void(pa_threaded_mainloop*)> call;
  } job{pa_threaded_mainloop_new(), std::move(call)};
  pa_threaded_mainloop_start(job.loop);
  {
    LoopLock held(job.loop);
    auto* api = pa_threaded_mainloop_get_api(job.loop);
    api->defer_new(
        api,
        [](pa_mainloop_api* api, pa_defer_event* event, void* data) {
          api->defer_free(event);
          auto* job = static_cast<Job*>(data);
          job->call(job->loop);
        },
        &job);
  }
  // The process ends long before this.
  std::this_thread::sleep_for(std::chrono::seconds(20));
}

TEST(PulseLoopThreadDeathTest, ABlockingCallOnTheServerLoopsThreadStopsTheBuildAtOnce) {
  if (!TAVRIN_QUEUE_CHECKS_LIVE) GTEST_SKIP() << "a build without the queue checks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* stops = "waits for the sound server on the server loop's own thread";
  // What every blocking call of the host takes first: the loop's lock.
  EXPECT_DEATH(onTheLoopsThread([](pa_threaded_mainloop* loop) { LoopLock held(loop); }), stops);
  // A call's bounds, and the wait for its answers.
  EXPECT_DEATH(onTheLoopsThread([](pa_threaded_mainloop* loop) { listSinks(CallBounds(loop, nullptr)); }), stops);
  EXPECT_DEATH(onTheLoopsThread([](pa_threaded_mainloop* loop) { pauseLoop(loop, 0.01); }), stops);
}

}  // namespace pulse_loop_thread_test
}  // namespace platform::linux::pulse
