#include "support/thread.h"

#include <pthread.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <iterator>
#include <latch>
#include <mutex>
#include <span>
#include <vector>

namespace support {

std::string thread_name_prefix(std::string_view name) {
  if (name.size() <= max_thread_name_bytes) return std::string(name);
  std::size_t cut = max_thread_name_bytes;
  // Step back over continuation bytes so that no multi-byte character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  return std::string(name.substr(0, cut));
}

void set_current_thread_name(std::string_view name) {
  // A refused name leaves the thread unnamed; the work itself must still run.
  const std::string short_name = thread_name_prefix(name);
  (void)pthread_setname_np(pthread_self(), short_name.c_str());
}

std::string current_thread_name() {
  std::array<char, 64> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

namespace {

// The threads that run parts, kept for the program's life: starting a thread costs as much as a part of
// a large sheet's work does, and an edit runs several such steps. A part handed over goes to a waiting
// thread, or to a new one when none is waiting, so that the parts of one call run at once and a part
// that itself runs parts never waits for a thread busy with its caller.
class PartsPool {
 public:
  PartsPool() {
    // A child process has only the thread that forked: it starts with no threads and a free lock.
    (void)pthread_atfork([] { pool().mutex_.lock(); }, [] { pool().mutex_.unlock(); },
                         [] {
                           auto* fresh = new PartsPool(Forked{});
                           fresh->forked_from_ = pool_slot();  // still reachable: its lock stays held
                           pool_slot() = fresh;
                         });
  }

  static PartsPool& pool() {
    static const bool made = [] {
      pool_slot() = new PartsPool();
      return true;
    }();
    (void)made;
    return *pool_slot();
  }

  void hand_over(const std::function<void()>* task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(task);
    if (waiting_ >= tasks_.size()) {
      lock.unlock();
      wake_.notify_one();
      return;
    }
    lock.unlock();
    // A thread the system refuses leaves the part queued: the caller takes it back (`take_back`).
    if (auto started = spawn_named("parts", [this] { serve(); })) started->detach();
  }

  // One of the caller's parts `own` still queued, taken to run on the calling thread; none when every one
  // was taken. Another caller's parts stay queued: the caller waits only for its own.
  const std::function<void()>* take_back(std::span<const std::function<void()>> own) {
    const std::lock_guard lock(mutex_);
    // Pointers into different arrays are ordered by std::less alone.
    const std::less<const std::function<void()>*> before;
    const auto is_own = [&](const std::function<void()>* task) {
      return !own.empty() && !before(task, own.data()) && before(task, own.data() + own.size());
    };
    const auto it = std::find_if(tasks_.rbegin(), tasks_.rend(), is_own);
    if (it == tasks_.rend()) return nullptr;
    const std::function<void()>* task = *it;
    tasks_.erase(std::next(it).base());
    return task;
  }

 private:
  struct Forked {};
  explicit PartsPool(Forked) {}

  // The pool is never destroyed: its threads may still wait on it while the program exits.
  static PartsPool*& pool_slot() {
    static PartsPool* slot = nullptr;
    return slot;
  }

  void serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
      while (tasks_.empty()) {
        ++waiting_;
        wake_.wait(lock);
        --waiting_;
      }
      const std::function<void()>* task = tasks_.front();
      tasks_.pop_front();
      lock.unlock();
      (*task)();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<const std::function<void()>*> tasks_;
  std::size_t waiting_ = 0;
  PartsPool* forked_from_ = nullptr;
};

}  // namespace

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work) {
  if (parts == 0) return;
  std::vector<std::exception_ptr> failures(parts);
  std::latch done(static_cast<std::ptrdiff_t>(parts - 1));
  const auto run = [&](std::size_t part) {
    try {
      work(part);
    } catch (...) {
      failures[part] = std::current_exception();
    }
  };
  std::vector<std::function<void()>> tasks;
  tasks.reserve(parts - 1);
  for (std::size_t part = 1; part < parts; ++part) {
    tasks.emplace_back([&run, &done, part] {
      run(part);
      done.count_down();
    });
  }
  PartsPool& pool = PartsPool::pool();
  for (const std::function<void()>& task : tasks) pool.hand_over(&task);
  run(0);
  // Parts no thread took yet (the system refused one, or the threads are slow to wake) run here.
  while (const std::function<void()>* task = pool.take_back(tasks)) (*task)();
  done.wait();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace support
