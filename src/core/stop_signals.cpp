// SIGINT and SIGTERM during a run. The handler runs on whatever thread the
// signal reaches and does only what is safe there: it records the signal and
// wakes the watchdog. Everything else happens on the watchdog thread, which
// lives exactly as long as the run (beginStopSignals to endStopSignals).
//
// Why a poke signal and not the stop signal itself: the stop signal may
// reach any thread (an audio thread, the session's service thread), while
// leaving for the recovery point is only sound on the run's own thread, at a
// moment when it runs the program's code. The watchdog aims the poke at that
// thread; the poke's handler looks where the thread was interrupted and
// jumps only from the program's code, exactly as the fault handlers do.
#include "core/stop_signals.h"

#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/recovery.h"
#include "host/host.h"

namespace tarn {

std::atomic<bool> gStopRequested{false};

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

// Time for a program to reach a command that runs the event pump (a frame's
// Flip, a Delay) and end there as if its window had been closed.
constexpr int kGraceMs = 200;
// How often the run's thread is poked after that: a program that spends most
// of its time in commands is still found in its own code (or leaving a
// command) within a few pokes.
constexpr int kPokeEveryMs = 10;
// A run not over by then (stuck in a command that never returns, or a
// clean-up that hangs) is not waited for: the process ends by the signal,
// within the second that a stop may take.
constexpr int kHardStopMs = 800;

struct sigaction gPreviousStop[kStopSignalCount];
bool gStopInstalled[kStopSignalCount] = {};
struct sigaction gPreviousPoke;
sem_t gWake;
pthread_t gWatchdog;
bool gWatchdogStarted = false;
std::atomic<int> gSignal{0};
std::atomic<bool> gRunOver{false};
std::uintptr_t gCodeBegin = 0;
std::uintptr_t gCodeEnd = 0;

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler stores the signal without a lock");

// A real-time signal that nothing else of the runtime or its libraries uses.
int pokeSignal() { return SIGRTMIN + 5; }

bool inProgramCode(std::uintptr_t address) { return address >= gCodeBegin && address < gCodeEnd; }

void stopHandler(int sig) {
  const int savedErrno = errno;
  int none = 0;
  gSignal.compare_exchange_strong(none, sig);
  sem_post(&gWake);
  errno = savedErrno;
}

void leaveForRecovery() {
  gRecovery.active = false;
  gRecovery.message = nullptr;
  gRecovery.faultCode = 0;
  siglongjmp(gRecovery.jump, 1);
}

void pokeHandler(int, siginfo_t*, void* context) {
  if (!stopRequested() || !gRecovery.active || !pthread_equal(pthread_self(), gRecovery.thread)) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
  if (!inProgramCode(static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]))) return;
  leaveForRecovery();
}

// The anonymous executable mapping that holds the entry, from /proc/self/maps.
void findProgramCode(const void* entry) {
  gCodeBegin = gCodeEnd = 0;
  const auto at = reinterpret_cast<std::uintptr_t>(entry);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    // start-end perms offset device inode [path]
    unsigned long long start = 0, end = 0, inode = 0;
    char perms[8] = {};
    int pathAt = 0;
    if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %llu %n", &start, &end, perms, &inode, &pathAt) < 4) {
      continue;
    }
    if (at < start || at >= end) continue;
    const bool anonymous = inode == 0 && (pathAt <= 0 || static_cast<std::size_t>(pathAt) >= line.size());
    if (anonymous && perms[2] == 'x') {
      gCodeBegin = static_cast<std::uintptr_t>(start);
      gCodeEnd = static_cast<std::uintptr_t>(end);
    }
    return;
  }
}

std::int64_t nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps until the deadline or the end of the run; true when the run is over.
bool runOverBy(std::int64_t deadlineMs) {
  for (;;) {
    if (gRunOver.load()) return true;
    const std::int64_t left = deadlineMs - nowMs();
    if (left <= 0) return false;
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_sec += static_cast<time_t>(left / 1000);
    until.tv_nsec += static_cast<long>(left % 1000) * 1000000L;
    if (until.tv_nsec >= 1000000000L) {
      until.tv_sec += 1;
      until.tv_nsec -= 1000000000L;
    }
    sem_clockwait(&gWake, CLOCK_MONOTONIC, &until);
  }
}

[[noreturn]] void endProcessBy(int sig) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(sig, &byDefault, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  // Only if the signal could not end the process: the status a shell gives
  // a process killed by it.
  _exit(128 + sig);
}

void stopRun(int sig) {
  const std::int64_t start = nowMs();
  gStopRequested.store(true);
  endRunningProgram();
  if (runOverBy(start + kGraceMs)) return;
  // Again, for a host made after the first request.
  endRunningProgram();
  while (nowMs() < start + kHardStopMs) {
    pthread_kill(gRecovery.thread, pokeSignal());
    if (runOverBy(std::min(nowMs() + kPokeEveryMs, start + kHardStopMs))) return;
  }
  endProcessBy(sig);
}

void* watchdog(void*) {
  for (;;) {
    while (sem_wait(&gWake) != 0) {
    }
    if (gRunOver.load()) return nullptr;
    if (const int sig = gSignal.load()) {
      stopRun(sig);
      return nullptr;
    }
  }
}

}  // namespace

void stopAtReturn(const void* returnAddress) {
  if (!gRecovery.active || !pthread_equal(pthread_self(), gRecovery.thread)) return;
  if (!inProgramCode(reinterpret_cast<std::uintptr_t>(returnAddress))) return;
  leaveForRecovery();
}

void beginStopSignals(const void* entry) {
  gSignal.store(0);
  gStopRequested.store(false);
  gRunOver.store(false);
  findProgramCode(entry);
  sem_init(&gWake, 0, 0);

  // The watchdog takes no signals: the stop signals go to threads that can
  // be interrupted, and it unblocks the one it ends the process with.
  sigset_t all, previousMask;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previousMask);
  gWatchdogStarted = pthread_create(&gWatchdog, nullptr, watchdog, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previousMask, nullptr);

  struct sigaction poke {};
  poke.sa_sigaction = pokeHandler;
  // No SA_RESTART: a poke also breaks a blocking call, so that the command
  // returns and the program can be stopped on its way back.
  poke.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&poke.sa_mask);
  sigaction(pokeSignal(), &poke, &gPreviousPoke);

  struct sigaction stop {};
  stop.sa_handler = stopHandler;
  stop.sa_flags = SA_RESTART | SA_ONSTACK;
  sigemptyset(&stop.sa_mask);
  for (int i = 0; i < kStopSignalCount; ++i) {
    gStopInstalled[i] = false;
    if (!gWatchdogStarted) continue;
    sigaction(kStopSignals[i], nullptr, &gPreviousStop[i]);
    // A process started to ignore them (a background job, nohup) keeps
    // ignoring them.
    if (!(gPreviousStop[i].sa_flags & SA_SIGINFO) && gPreviousStop[i].sa_handler == SIG_IGN) continue;
    sigaction(kStopSignals[i], &stop, nullptr);
    gStopInstalled[i] = true;
  }
}

int endStopSignals() {
  if (gWatchdogStarted) {
    gRunOver.store(true);
    sem_post(&gWake);
    pthread_join(gWatchdog, nullptr);
    gWatchdogStarted = false;
  }
  // No poke can come any more: the watchdog is gone, and any it sent was
  // delivered to this thread on its way out of the join at the latest.
  sigaction(pokeSignal(), &gPreviousPoke, nullptr);
  for (int i = 0; i < kStopSignalCount; ++i) {
    if (gStopInstalled[i]) sigaction(kStopSignals[i], &gPreviousStop[i], nullptr);
    gStopInstalled[i] = false;
  }
  sem_destroy(&gWake);
  gStopRequested.store(false);
  gCodeBegin = gCodeEnd = 0;
  return gSignal.exchange(0);
}

void redeliverStopSignal(int signal) {
  // What the program wrote to buffered streams of the process is not lost
  // with it.
  std::fflush(nullptr);
  raise(signal);
}

}  // namespace tarn
