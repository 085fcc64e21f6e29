// Waiting for work on another thread without losing the host's Ctrl-C.
#include "utils/BackgroundWork.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "interface/Logging.h"
#include "utils/Interruption.h"
#include "utils/ProgressBar.h"

namespace Zantic {
namespace {

constexpr std::chrono::milliseconds kPoll{100};
constexpr std::chrono::seconds kProgress{4};

struct State {
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr failure;

  // Until the work has ended or `deadline` passed; whether it ended.
  bool waitUntil(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock<std::mutex> lock(mutex);
    return ended.wait_until(lock, deadline, [this] { return done; });
  }
};

// Threads of abandoned work. Joined before new work starts and at exit (the
// work may be inside the BLAS, which must not be shut down under it).
class Abandoned {
public:
  static Abandoned& instance() {
    static Abandoned abandoned;
    return abandoned;
  }
  ~Abandoned() {
    for (auto& entry : m_threads) entry.first.join();
  }
  void add(std::thread thread, std::shared_ptr<State> state) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_threads.emplace_back(std::move(thread), std::move(state));
  }
  int count() {
    std::lock_guard<std::mutex> lock(m_mutex);
    reap();
    return int(m_threads.size());
  }
  // Waits, stoppably, for every abandoned work to end.
  void settle() {
    bool logged = false;
    for (;;) {
      std::shared_ptr<State> pending;
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        reap();
        if (m_threads.empty()) return;
        pending = m_threads.front().second;
      }
      if (!logged) {
        ZLOG(logging::Info) << "Waiting for interrupted work to end";
        logged = true;
      }
      while (!pending->waitUntil(std::chrono::steady_clock::now() + kPoll)) interruptionPoint();
    }
  }

private:
  void reap() {
    for (auto it = m_threads.begin(); it != m_threads.end();) {
      bool done;
      {
        std::lock_guard<std::mutex> lock(it->second->mutex);
        done = it->second->done;
      }
      if (!done) {
        ++it;
        continue;
      }
      it->first.join();
      it = m_threads.erase(it);
    }
  }
  std::mutex m_mutex;
  std::vector<std::pair<std::thread, std::shared_ptr<State>>> m_threads;
};

} // namespace

void BackgroundWork::run(const std::string& name, std::function<void()> work,
                         const std::string& estimate) {
  Abandoned::instance().settle();
  interruptionPoint();
  auto state = std::make_shared<State>();
  std::thread thread([state, work = std::move(work)]() mutable {
    try {
      work();
    } catch (...) {
      state->failure = std::current_exception();
    }
    work = nullptr; // what it holds is freed before the caller hears of the end
    {
      std::lock_guard<std::mutex> lock(state->mutex);
      state->done = true;
    }
    state->ended.notify_all();
  });
  Timer timer(name);
  if (!estimate.empty()) {
    ZLOG(logging::Info) << "(" << name << ") " << estimate;
  }
  auto next_report = std::chrono::steady_clock::now() + kProgress;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (state->waitUntil(std::min(now + kPoll, next_report))) break;
    if (interruptionRequested()) {
      Abandoned::instance().add(std::move(thread), state);
      ZLOG(logging::Info) << "(" << name << ") interrupted; it ends in the background";
      throw Interrupted();
    }
    if (std::chrono::steady_clock::now() >= next_report) {
      ZLOG(logging::Info) << timer << (estimate.empty() ? "" : ", ") << estimate;
      next_report += kProgress;
    }
  }
  thread.join();
  ZLOG(logging::Info) << timer;
  if (state->failure) std::rethrow_exception(state->failure);
}

int BackgroundWork::abandoned() { return Abandoned::instance().count(); }

} // namespace Zantic
