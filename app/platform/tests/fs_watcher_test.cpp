#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/testing/counting_clock.hpp"
#include "platform/fs_watcher.hpp"

namespace pln {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Time = Debouncer::Time;
using testing::CountingClock;

FsEvent ev(FsChange kind, std::vector<fs::path> paths) { return FsEvent{kind, std::move(paths)}; }

TEST(Debouncer, ReleasesOneBatchOnceQuietForTheWholeQuietTime) {
  Debouncer d(1500ms);
  Time t0{};
  EXPECT_TRUE(d.take_due(t0 + 10s).empty());  // nothing pending
  d.add(ev(FsChange::Create, {"/r/a"}), t0);
  d.add(ev(FsChange::ModifyData, {"/r/a"}), t0 + 1000ms);
  d.add(ev(FsChange::ModifyData, {"/r/a"}), t0 + 1000ms);  // a file written in chunks is one event
  EXPECT_TRUE(d.take_due(t0 + 1600ms).empty());            // the last change restarted the quiet time
  EXPECT_TRUE(d.take_due(t0 + 2499ms).empty());
  auto due = d.take_due(t0 + 2500ms);
  ASSERT_EQ(due.size(), 1u);
  ASSERT_TRUE(due[0].has_value());
  ASSERT_EQ(due[0]->size(), 2u);
  EXPECT_EQ((*due[0])[0].kind, FsChange::Create);
  EXPECT_EQ((*due[0])[1].kind, FsChange::ModifyData);
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(d.take_due(t0 + 9s).empty());
}

TEST(Debouncer, ErrorsComeAsTheirOwnBatchFirst) {
  Debouncer d(100ms);
  Time t0{};
  d.add(ev(FsChange::Remove, {"/r/x"}), t0);
  d.add_error("read failed", t0);
  auto due = d.take_due(t0 + 100ms);
  ASSERT_EQ(due.size(), 2u);
  ASSERT_FALSE(due[0].has_value());
  EXPECT_EQ(due[0].error(), std::vector<std::string>{"read failed"});
  ASSERT_TRUE(due[1].has_value());
  EXPECT_EQ(due[1]->size(), 1u);
}

// A real inotify watcher on a temporary tree, its time on a manual clock: the test decides when the
// quiet time has passed.
class WatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("pln-watch-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    fs::create_directories(root / "Series" / "ch1");
    fs::create_directories(outside);
    write(root / "Series" / "ch1" / "p1.jpg");
    auto w = FsWatcher::create({quiet, 5ms, &clock}, [this](const FsBatch& b) {
      std::lock_guard l(mutex);
      batches.push_back(b);
      cv.notify_all();
    });
    ASSERT_TRUE(w.has_value()) << w.error();
    watcher = std::move(*w);
    ASSERT_TRUE(watcher->watch(root).has_value());
  }
  void TearDown() override {
    watcher.reset();
    fs::remove_all(root);
    fs::remove_all(outside);
  }

  static void write(const fs::path& p) { std::ofstream(p) << "x"; }

  // Lets the quiet time pass until the next batch is handed over.
  std::vector<FsEvent> next_events() {
    for (int i = 0; i < 200; ++i) {
      clock.advance(quiet);
      std::unique_lock l(mutex);
      if (cv.wait_for(l, 20ms, [&] { return !batches.empty(); })) {
        auto b = batches.front();
        batches.erase(batches.begin());
        EXPECT_TRUE(b.has_value());
        return b ? *b : std::vector<FsEvent>{};
      }
    }
    ADD_FAILURE() << "no batch";
    return {};
  }

  bool no_batch_within(std::chrono::milliseconds real) {
    std::unique_lock l(mutex);
    return !cv.wait_for(l, real, [&] { return !batches.empty(); });
  }

  static bool has(const std::vector<FsEvent>& events, FsChange kind, std::vector<fs::path> paths) {
    return std::any_of(events.begin(), events.end(),
                       [&](const FsEvent& e) { return e.kind == kind && e.paths == paths; });
  }

  const std::chrono::milliseconds quiet = 1500ms;
  CountingClock clock;
  fs::path root;
  fs::path outside = fs::temp_directory_path() / ("pln-watch-outside-" + std::to_string(::getpid()));
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<FsBatch> batches;
  std::mutex gate;  // held by a test to keep the handler busy
  std::unique_ptr<FsWatcher> watcher;
};

TEST_F(WatcherTest, HoldsChangesForTheQuietTimeThenHandsOverOneBatch) {
  for (int i = 0; i < 50; ++i) write(root / "Series" / "ch1" / ("n" + std::to_string(i) + ".jpg"));
  const auto written = clock.reads();
  // The watcher reads the time, takes in every queued change under its lock, then reads the time again:
  // three reads after the writes mean the changes were stamped with the clock's current time.
  ASSERT_TRUE(clock.wait_reads(written, 3));
  clock.advance(quiet - 1ms);
  EXPECT_TRUE(no_batch_within(60ms));
  auto events = next_events();
  EXPECT_TRUE(has(events, FsChange::Create, {root / "Series" / "ch1" / "n0.jpg"}));
  EXPECT_TRUE(has(events, FsChange::ModifyData, {root / "Series" / "ch1" / "n49.jpg"}));
  EXPECT_TRUE(no_batch_within(50ms));
}

TEST_F(WatcherTest, RenamesArePairedAndNewFoldersAreWatched) {
  fs::rename(root / "Series" / "ch1", root / "Series" / "ch01");
  auto events = next_events();
  EXPECT_TRUE(has(events, FsChange::ModifyName, {root / "Series" / "ch1", root / "Series" / "ch01"}));

  // The renamed folder is still watched under its new name.
  write(root / "Series" / "ch01" / "p2.jpg");
  EXPECT_TRUE(has(next_events(), FsChange::Create, {root / "Series" / "ch01" / "p2.jpg"}));

  fs::create_directories(root / "Series" / "ch2");
  EXPECT_TRUE(has(next_events(), FsChange::Create, {root / "Series" / "ch2"}));
  write(root / "Series" / "ch2" / "p1.jpg");
  EXPECT_TRUE(has(next_events(), FsChange::Create, {root / "Series" / "ch2" / "p1.jpg"}));

  // Moved out and in: only one half is seen; a folder moved in is watched.
  fs::rename(root / "Series" / "ch2", outside / "ch2");
  EXPECT_TRUE(has(next_events(), FsChange::ModifyName, {root / "Series" / "ch2"}));
  fs::rename(outside / "ch2", root / "ch2");
  EXPECT_TRUE(has(next_events(), FsChange::ModifyName, {root / "ch2"}));
  fs::remove(root / "ch2" / "p1.jpg");
  EXPECT_TRUE(has(next_events(), FsChange::Remove, {root / "ch2" / "p1.jpg"}));
}

TEST_F(WatcherTest, AttributeChangesAreMetadataOnly) {
  fs::path page = root / "Series" / "ch1" / "p1.jpg";
  timespec access[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};  // touch -a: an access, not even delivered
  ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), access, 0), 0);
  timespec both[2] = {{0, UTIME_NOW}, {0, UTIME_NOW}};  // touch
  ASSERT_EQ(::utimensat(AT_FDCWD, page.c_str(), both, 0), 0);
  fs::permissions(page, fs::perms::owner_all);
  auto events = next_events();
  ASSERT_FALSE(events.empty());
  for (const auto& e : events) EXPECT_EQ(e.kind, FsChange::ModifyMetadata);
}

TEST_F(WatcherTest, RemovedRootIsReported) {
  fs::remove_all(root);
  auto events = next_events();
  EXPECT_TRUE(has(events, FsChange::Remove, {root}));
}

// While the handler is busy nothing is read, so the kernel's queue overflows; the dropped changes come
// as one rescan of the roots.
TEST_F(WatcherTest, QueueOverflowAsksForARescan) {
  long limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  if (limit <= 0 || limit > 200000) GTEST_SKIP() << "inotify queue limit " << limit;
  std::unique_lock<std::mutex> closed(gate);
  watcher.reset();
  auto w = FsWatcher::create({quiet, 5ms, &clock}, [&](const FsBatch& b) {
    {
      std::lock_guard l(mutex);
      batches.push_back(b);
      cv.notify_all();
    }
    std::lock_guard wait_here(gate);
  });
  ASSERT_TRUE(w.has_value());
  watcher = std::move(*w);
  ASSERT_TRUE(watcher->watch(root).has_value());
  write(root / "first");
  next_events();  // the handler now blocks the watcher's thread
  for (long i = 0; i <= limit + 10; ++i) {
    int fd = ::open((root / ("f" + std::to_string(i))).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  closed.unlock();
  auto events = next_events();
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [&](const FsEvent& e) { return e.rescan && e.paths == std::vector<fs::path>{root}; }));
}

TEST(Watcher, AFolderThatCannotBeWatchedFailsItsWatch) {
  auto w = FsWatcher::create({}, [](const FsBatch&) {});
  ASSERT_TRUE(w.has_value());
  EXPECT_FALSE((*w)->watch("/no/such/folder").has_value());
}

}  // namespace
}  // namespace pln
