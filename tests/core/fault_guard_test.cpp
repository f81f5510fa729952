// The fault guard: which SIGBUS it takes for a lost page of a guarded
// range, and what it leaves to the handler that was there before it.
//
// The handler is installed once for the process and stays, over whatever
// handler it found, so the case that needs a handler of its own under the
// guard's runs in a fresh process: this test program started again, which
// runs that case before its tests (see the end of this file) and tells the
// outcome by its exit status.
#include "fault_guard.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace reader {
namespace {

constexpr const char* kChildVariable = "READER_FAULT_GUARD_CASE";

std::atomic<int> passed_on{0};
std::size_t page_bytes = 0;

// The handler found under the guard's: counts what reaches it, and lets a
// read of a page that is gone go on by putting a zero page there.
void Earlier(int, siginfo_t* info, void*) {
  passed_on.fetch_add(1);
  if (info->si_code > 0) {
    const auto page = reinterpret_cast<std::uintptr_t>(info->si_addr) & ~(page_bytes - 1);
    (void)mmap(reinterpret_cast<void*>(page), page_bytes, PROT_READ,
               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
  }
}

// Two pages of 'g' mapped from a file of their own, already removed; the
// file's descriptor stays open so that the test can cut it.
struct Mapped {
  char* data = nullptr;
  int fd = -1;
};
Mapped MapTwoPages() {
  const char* const tmp = std::getenv("TMPDIR");
  std::string name = std::string(tmp ? tmp : "/tmp") + "/reader-guard-XXXXXX";
  Mapped mapped;
  mapped.fd = mkstemp(name.data());
  if (mapped.fd < 0) return mapped;
  unlink(name.c_str());
  const std::string bytes(2 * page_bytes, 'g');
  if (write(mapped.fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    return mapped;
  }
  void* at = mmap(nullptr, bytes.size(), PROT_READ, MAP_PRIVATE, mapped.fd, 0);
  mapped.data = at == MAP_FAILED ? nullptr : static_cast<char*>(at);
  return mapped;
}

// Reads one byte the compiler cannot leave out.
char Touch(const char* at) { return *static_cast<const volatile char*>(at); }

// The case of the fresh process; 0 when all went as it should, else the
// number of the step that did not.
int GuardOverAnEarlierHandler() {
  page_bytes = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  struct sigaction earlier {};
  earlier.sa_sigaction = Earlier;
  earlier.sa_flags = SA_SIGINFO;
  sigemptyset(&earlier.sa_mask);
  if (sigaction(SIGBUS, &earlier, nullptr) != 0) return 1;
  const Mapped first = MapTwoPages();
  const Mapped second = MapTwoPages();
  const Mapped unguarded = MapTwoPages();
  if (first.data == nullptr || second.data == nullptr || unguarded.data == nullptr) return 2;
  // Two ranges: the handler is installed with the first and stays as it is.
  const int first_slot = fault_guard::Add(first.data, 2 * page_bytes);
  const int second_slot = fault_guard::Add(second.data, 2 * page_bytes);
  if (first_slot < 0 || second_slot < 0) return 3;

  // A page lost outside every range is the earlier handler's.
  if (ftruncate(unguarded.fd, 0) != 0) return 4;
  (void)Touch(unguarded.data);
  if (passed_on.load() != 1) return 5;

  // A SIGBUS somebody sent, naming an address in a range, is no fault of a
  // page, whether queued or sent by kill (si_code 0): it is passed on, and
  // the range stays.
  int sent_count = 1;
  for (const int code : {SI_QUEUE, SI_USER}) {
    siginfo_t sent{};
    sent.si_signo = SIGBUS;
    sent.si_code = code;
    sent.si_addr = first.data;
    if (syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), SIGBUS, &sent) != 0) {
      return 6;
    }
    if (passed_on.load() != ++sent_count) return 7;
    if (fault_guard::LostMark(first_slot).load() || Touch(first.data) != 'g') return 8;
  }

  // A lost page at either end of a range is the guard's: zeros, and the mark.
  if (ftruncate(first.fd, 0) != 0 || ftruncate(second.fd, 0) != 0) return 9;
  if (Touch(first.data) != 0 || !fault_guard::LostMark(first_slot).load()) return 10;
  if (Touch(second.data + 2 * page_bytes - 1) != 0 || !fault_guard::LostMark(second_slot).load())
    return 11;
  if (passed_on.load() != sent_count) return 12;
  fault_guard::Remove(first_slot);
  fault_guard::Remove(second_slot);
  return 0;
}

// Runs the case in this program started afresh; its wait status.
int RunFresh(const char* name) {
  const std::string variable = std::string(kChildVariable) + "=" + name;
  std::vector<char*> environment;
  for (char** at = environ; *at != nullptr; ++at) environment.push_back(*at);
  environment.push_back(const_cast<char*>(variable.c_str()));
  environment.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  pid_t child = 0;
  if (posix_spawn(&child, self, nullptr, nullptr, argv, environment.data()) != 0) return -1;
  // A handler that hands a fault to itself never ends: the child is given
  // twenty seconds.
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(FaultGuard, TakesOnlyThePageFaultsOfItsRangesAndPassesOnTheRest) {
  const int status = RunFresh("over-earlier-handler");
  ASSERT_TRUE(WIFEXITED(status)) << "the fresh process ended by signal "
                                 << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the step that failed (see GuardOverAnEarlierHandler)";
}

// Ranges come and go for as long as the program runs: a slot given back
// is taken again, far more often than there are slots.
TEST(FaultGuard, SlotsGivenBackAreTakenAgain) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  void* range = mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(range, MAP_FAILED);
  for (int i = 0; i < 3 * fault_guard::kSlots; ++i) {
    const int slot = fault_guard::Add(range, page);
    ASSERT_GE(slot, 0) << "no slot for range " << i;
    fault_guard::Remove(slot);
  }
  munmap(range, page);
}

// Before main: the fresh process runs its case and ends.
const bool fresh_case_ran = [] {
  const char* const name = std::getenv(kChildVariable);
  if (name == nullptr) return false;
  _exit(std::strcmp(name, "over-earlier-handler") == 0 ? GuardOverAnEarlierHandler() : 100);
}();

}  // namespace
}  // namespace reader
