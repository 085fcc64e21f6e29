// BackgroundWork: a long call that cannot stop itself (a sparse
// factorisation inside a library) run on a thread of its own, so that the
// caller still answers a stop request within a poll interval and logs its
// progress while it waits.
//
//   auto job = std::make_shared<Job>(...);        // all that the work touches
//   Zantic::BackgroundWork::run("Cholesky factorisation", [job] { job->factorise(); },
//                               "1.2e12 flops");
//
// On a stop request `run` throws Interrupted at once and the work goes on to
// its end in the background, then frees what it holds: it must own (share)
// everything it touches and write its result there, never to the caller's
// stack. A later `run`, and the process's exit, first wait for such
// abandoned work to end, so that its memory and cores are not taken twice.
#pragma once

#include <functional>
#include <string>

namespace Zantic {

class BackgroundWork {
public:
  /// Runs `work` on a new thread and waits for it, polling for a stop every
  /// 100 ms (`interruptionPoint`) and logging "(<name>) Time passed ...",
  /// followed by `estimate`, at information level every few seconds. An
  /// exception of the work is rethrown here.
  static void run(const std::string& name, std::function<void()> work,
                  const std::string& estimate = std::string());

  /// Work abandoned by a stop that has not ended yet.
  static int abandoned();
};

} // namespace Zantic
