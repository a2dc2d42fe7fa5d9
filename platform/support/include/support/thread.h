// Starting a named thread. Linux keeps at most 15 bytes of a thread's name, so longer names are cut at
// a character boundary; a name that the system refuses is left unset but never fails the start. The
// only failure is the system refusing to create the thread, returned as a value with its text.
//
//   auto worker = support::spawn_named("sheets-persistence-save", [tx = std::move(tx)]() mutable { ... });
//   if (!worker) status = "could not start: " + worker.error().message;
//   else worker->detach();
//   auto joined = support::spawn_named<std::jthread>("sheets-load", body);  // joins when let go
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <tl/expected.hpp>

namespace support {

// The most bytes of a thread name that the system keeps.
inline constexpr std::size_t max_thread_name_bytes = 15;

struct SpawnError {
  std::string message;  // the operating system's text, e.g. "Resource temporarily unavailable"
};

// The longest prefix of `name` of at most 15 bytes that does not split a UTF-8 sequence.
std::string thread_name_prefix(std::string_view name);

// Names the calling thread (cut as above); a refusal is ignored.
void set_current_thread_name(std::string_view name);

// Starts `body` on a new thread that carries `name` (cut as above). `body` may own move-only values
// (a channel's sender); it is moved into the thread. The caller joins or detaches a std::thread; a
// std::jthread joins by itself when it is destroyed or assigned over.
template <class Thread = std::thread, class F>
tl::expected<Thread, SpawnError> spawn_named(std::string_view name, F&& body) {
  std::string short_name = thread_name_prefix(name);
  try {
    return Thread([short_name = std::move(short_name), body = std::forward<F>(body)]() mutable {
      set_current_thread_name(short_name);
      body();
    });
  } catch (const std::system_error& e) {
    return tl::unexpected(SpawnError{e.code().message()});
  }
}

// The calling thread's name as the system reports it; empty when it cannot be read.
std::string current_thread_name();

// Calls `work(part)` for every part in [0, parts) and returns when all are done: part 0 on the calling
// thread, the others at once on threads named "parts", which are kept for later calls; a part whose
// thread the system refuses runs on the calling thread. What a part throws is thrown again here, after
// every part has ended.
void run_parts(std::size_t parts, const std::function<void(std::size_t)>& work);

}  // namespace support
