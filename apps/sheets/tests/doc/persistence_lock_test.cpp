// One writer per data folder: a second lock on a locked folder is refused with the text the launcher
// prints, and a holder that ends, even killed, leaves the folder lockable at once.
#include "doc/persistence_lock.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "persistence_fixture.h"

namespace sheets::doc {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(FolderLock, OneHolderAtATime) {
  TempDir dir;
  const fs::path folder = dir.path() / "kesp" / "sheets";  // made by the lock
  std::optional<FolderLock> first;
  {
    auto taken = lock_data_folder(folder);
    ASSERT_TRUE(taken) << taken.error().text;
    first.emplace(std::move(*taken));
  }
  EXPECT_TRUE(fs::exists(folder / kLockFileName));

  // Another open of the lock file, as a second process makes it, while the first holds it.
  auto second = lock_data_folder(folder);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().held_elsewhere);
  EXPECT_EQ(second.error().text, "The workbook in " + folder.string() + " is already open in another window");

  first.reset();
  EXPECT_TRUE(lock_data_folder(folder)) << "released with its holder";
  EXPECT_TRUE(fs::exists(folder / kLockFileName)) << "the file stays; only the lock goes";

  auto unusable = lock_data_folder("/proc/self/no-such-folder");
  ASSERT_FALSE(unusable);
  EXPECT_FALSE(unusable.error().held_elsewhere);
  EXPECT_TRUE(unusable.error().text.starts_with("could not lock /proc/self/no-such-folder: ")) << unusable.error().text;
}

TEST(FolderLock, AKilledHolderLeavesTheFolderLockable) {
  TempDir dir;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  if (holder == 0) {
    // The child takes the lock, says so, and waits to be killed.
    auto lock = lock_data_folder(dir.path());
    const char byte = lock ? 'y' : 'n';
    (void)::write(ready[1], &byte, 1);
    for (;;) ::pause();
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);
  ASSERT_EQ(byte, 'y');
  auto refused = lock_data_folder(dir.path());
  EXPECT_FALSE(refused) << "the other process holds it";

  ASSERT_EQ(::kill(holder, SIGKILL), 0);
  ASSERT_EQ(::waitpid(holder, nullptr, 0), holder);
  EXPECT_TRUE(lock_data_folder(dir.path())) << "the kernel released it with the process";
}

}  // namespace
}  // namespace sheets::doc
