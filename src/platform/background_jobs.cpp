#include "platform/background_jobs.hpp"

#include <algorithm>

#include "platform/thread_name.hpp"

// A job's wait that its stop ends holds a std::stop_callback, whose removal, while the owner's
// stop runs it, waits on a std::binary_semaphore; mingw's libstdc++ 12 builds that on an atomic
// wait that can miss its wake-up. The Windows build takes winpthreads' semaphores instead.
#if defined(__MINGW32__) && defined(__GLIBCXX__) && !_GLIBCXX_USE_POSIX_SEMAPHORE
#error "build with _GLIBCXX_USE_POSIX_SEMAPHORE=1: a joined job could otherwise sleep for good"
#endif

namespace tavren::platform {
namespace {

// A plain pointer to the token the job's body holds for the thread's whole life: a
// thread-local with a destructor of its own is torn down by the C runtime as the thread ends,
// which mingw's runtime does unreliably.
thread_local const std::stop_token* this_job_stop = nullptr;

}  // namespace

std::stop_token this_job_stop_token() {
  return this_job_stop != nullptr ? *this_job_stop : std::stop_token{};
}

void detail::set_this_job_stop_token(const std::stop_token* stop) {
  this_job_stop = stop;
}

BackgroundJobs& BackgroundJobs::operator=(BackgroundJobs&& other) noexcept {
  if (this != &other) {
    join_all();
    jobs_ = std::move(other.jobs_);
    endings_ = std::move(other.endings_);
  }
  return *this;
}

BackgroundJobs::~BackgroundJobs() {
  join_all();
}

const std::shared_ptr<BackgroundJobs::Endings>& BackgroundJobs::endings() {
  if (!endings_) endings_ = std::make_shared<Endings>();
  return endings_;
}

void BackgroundJobs::keep(std::jthread thread, std::shared_ptr<std::atomic<bool>> ended,
                          const char* name) {
  if (name != nullptr) name_thread(thread.native_handle(), name);
  jobs_.push_back(Job{std::move(thread), std::move(ended)});
}

void BackgroundJobs::reap() {
  // An ended job has only its answer to publish and its return left: the join is immediate.
  std::erase_if(jobs_, [](Job& job) {
    if (!job.ended->load()) return false;
    job.thread.join();
    return true;
  });
}

bool BackgroundJobs::stop_all(std::chrono::steady_clock::time_point deadline) {
  for (Job& job : jobs_)
    job.thread.request_stop();
  if (!jobs_.empty()) {
    Endings& endings_now = *endings();
    MutexLock lock(endings_now.mutex);
    endings_now.changed.wait_until(endings_now.mutex, deadline, [&] {
      return std::all_of(jobs_.begin(), jobs_.end(),
                         [](const Job& job) { return job.ended->load(); });
    });
  }
  reap();
  return jobs_.empty();
}

void BackgroundJobs::join_all() {
  for (Job& job : jobs_)
    job.thread.request_stop();
  jobs_.clear();  // each std::jthread joins as it goes
}

}  // namespace tavren::platform
