/*
 * Exercises the background spreadsheet worker. start_interchange_job hands a request to a spawned
 * thread and advances the worker's generation. poll_interchange_job then answers JobRunning until
 * the outcome arrives through a oneshot channel; it gives JobDiscarded when the worker was
 * cancelled, moved to another generation or stopped being busy, and otherwise the
 * InterchangeOutcome itself. An export never touches its destination: it writes a hidden temporary
 * file beside it, and only finish_export moves that file into place. A temporary file that is
 * discarded or dropped disappears. Imports are checked for size, kind and UTF-8 before they are
 * read.
 */
#include "interchange/interchange_worker.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "interchange_fixture.h"

namespace sheets::interchange {
namespace {

using namespace testing;
using namespace std::chrono_literals;

doc::SheetSnapshot budget() {
  doc::SheetSnapshot s;
  s.name = "Budget";
  // Keys are {column, row}, as the exported CSV shows. B1 is =A1*2, so 25. A2 keeps "007" because
  // of its apostrophe. C3 holds a comma and so comes out quoted.
  s.inputs = {{{0, 0}, "12.5"}, {{1, 0}, "=A1*2"}, {{0, 1}, "'007"}, {{2, 2}, "a,b"}};
  s.formats = {{{0, 0}, model::NumberFormat::of(model::Currency::USD)}};
  return s;
}

InterchangeRequest export_request(InterchangeFormat format, fs::path path,
                                  std::vector<doc::SheetSnapshot> snapshots = {budget()}) {
  // The lambda captures the snapshots by value, so the worker can call it after this function
  // returns.
  return InterchangeRequest{true, format, std::move(path), [snapshots] { return snapshots; }, export_form, model::Currency::USD};
}

// Polls until the job answers.
InterchangePoll wait(InterchangeWorker& worker) {
  // Gives the job at least 20000 sleeps of 1 ms. When it never answers, the test fails and
  // JobRunning is returned so callers' later checks fail too.
  for (int i = 0; i < 20'000; ++i) {
    InterchangePoll polled = poll_interchange_job(worker);
    if (!std::holds_alternative<JobRunning>(polled)) return polled;
    std::this_thread::sleep_for(1ms);
  }
  ADD_FAILURE() << "the worker never answered";
  return JobRunning{};
}

std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Sorted for stable comparisons. A folder that cannot be read yields an empty list.
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(InterchangeWorker, ExportWritesATemporaryFileThatFinishPublishes) {
  TempDir dir;
  // The folders "new" and "deeper" do not exist yet. The temporary file later found in
  // dest.parent_path() shows the export creates them.
  const fs::path dest = dir.path() / "new" / "deeper" / "Budget.csv";
  InterchangeWorker worker;
  ASSERT_TRUE(start_interchange_job(worker, export_request(InterchangeFormat::Csv, dest)));
  EXPECT_TRUE(worker.busy);
  EXPECT_EQ(worker.job_generation, 1u);

  InterchangePoll polled = wait(worker);
  EXPECT_FALSE(worker.busy);
  EXPECT_FALSE(worker.receiver);
  auto* outcome = std::get_if<InterchangeOutcome>(&polled);
  ASSERT_NE(outcome, nullptr);
  EXPECT_TRUE(outcome->export_flag);
  EXPECT_EQ(outcome->generation, 1u);
  EXPECT_EQ(outcome->path, dest);
  auto* written = std::get_if<ExportWritten>(&outcome->result);
  ASSERT_NE(written, nullptr);
  const std::string temp_name = written->file.path().filename().string();
  // The name is "." plus the destination's file name, ".kesp-export-", the generation, a random
  // version-4 UUID and ".tmp".
  EXPECT_TRUE(std::regex_match(temp_name, std::regex(R"(\.Budget\.csv\.kesp-export-1-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.tmp)")))
      << temp_name;
  EXPECT_EQ(written->file.path().parent_path(), dest.parent_path());
  EXPECT_FALSE(fs::exists(dest)) << "the worker never touches the destination";
  struct stat info {};
  ASSERT_EQ(::stat(written->file.path().c_str(), &info), 0);
  // umask can only be read by setting it, so the old mask is put back at once. The file must then
  // have the default 0666 permissions minus that mask.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);

  ASSERT_TRUE(finish_export(std::move(written->file), dest));
  // Currency formatting is not applied in CSV: A1 stays 12.5.
  EXPECT_EQ(read_text(dest), "12.5,25,\n007,,\n,,\"a,b\"\n");
  // Only the destination remains, so finishing moved the temporary file rather than copying it.
  EXPECT_EQ(folder_names(dest.parent_path()), std::vector<std::string>{"Budget.csv"});
}

TEST(InterchangeWorker, EveryFormatExportsEverySheetGiven) {
  TempDir dir;
  for (InterchangeFormat format : {InterchangeFormat::Xlsx, InterchangeFormat::Ods}) {
    SCOPED_TRACE(std::string(doc::interchange_extension(format)));
    const fs::path dest = dir.path() / ("out." + std::string(doc::interchange_extension(format)));
    InterchangeWorker worker;
    doc::SheetSnapshot second;
    second.name = "Second";
    second.inputs = {{{0, 0}, "x"}};
    ASSERT_TRUE(start_interchange_job(worker, export_request(format, dest, {budget(), second})));
    InterchangePoll polled = wait(worker);
    auto* outcome = std::get_if<InterchangeOutcome>(&polled);
    ASSERT_NE(outcome, nullptr);
    ASSERT_TRUE(std::holds_alternative<ExportWritten>(outcome->result));
    ASSERT_TRUE(finish_export(std::move(std::get<ExportWritten>(outcome->result).file), dest));
    EXPECT_EQ(zip_entries(dest).empty(), false);
  }
  const std::optional<std::string> content = zip_entry(dir.path() / "out.ods", "content.xml");
  ASSERT_TRUE(content);
  EXPECT_NE(content->find("table:name=\"Second\""), std::string::npos);
  EXPECT_NE(content->find("of:=[.A1]*2"), std::string::npos);
  // The formula's result takes the USD format its reference implies.
  EXPECT_NE(content->find("table:style-name=\"coUSD\" table:formula=\"of:=[.A1]*2\""), std::string::npos);
}

TEST(InterchangeWorker, StartRefusals) {
  TempDir dir;
  InterchangeWorker worker;
  // At the largest generation no new one can be handed out, so the start is refused and the worker
  // stays idle.
  worker.generation = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(start_interchange_job(worker, export_request(InterchangeFormat::Csv, dir.path() / "a.csv")).error(),
            "spreadsheet operation generation is exhausted; restart Sheets");
  EXPECT_FALSE(worker.busy);

  worker.generation = 5;
  const InterchangeSpawn refuse = [](std::string_view, std::function<void()>) -> tl::expected<std::thread, support::SpawnError> {
    return tl::unexpected(support::SpawnError{"Resource temporarily unavailable"});
  };
  // When the spawn fails, the request is refused with the spawn error's text, but the generation
  // has still advanced from 5 to 6.
  EXPECT_EQ(start_interchange_job(worker, export_request(InterchangeFormat::Csv, dir.path() / "a.csv"), refuse).error(),
            "could not start spreadsheet worker: Resource temporarily unavailable");
  EXPECT_FALSE(worker.busy);
  EXPECT_FALSE(worker.receiver);
  EXPECT_EQ(worker.generation, 6u) << "a generation is never reused";

  // A job that has not answered yet: the second start is refused and the first stays current.
  std::string thread_name;
  std::function<void()> held;
  // Keeps the job body instead of running it and returns a thread that ends at once, so the job
  // stays unanswered until the test calls held().
  const InterchangeSpawn hold = [&](std::string_view name, std::function<void()> body) -> tl::expected<std::thread, support::SpawnError> {
    thread_name = name;
    held = std::move(body);
    return std::thread([] {});
  };
  ASSERT_TRUE(start_interchange_job(worker, export_request(InterchangeFormat::Csv, dir.path() / "a.csv"), hold));
  EXPECT_EQ(thread_name, "sheets-interchange");
  // While generation 7 is running, a second start is refused without changing job_generation.
  EXPECT_EQ(start_interchange_job(worker, export_request(InterchangeFormat::Csv, dir.path() / "b.csv")).error(),
            "a spreadsheet import or export is already in progress");
  EXPECT_EQ(worker.job_generation, 7u);
  EXPECT_TRUE(std::holds_alternative<JobRunning>(poll_interchange_job(worker)));
  // Runs the held job on this thread, which sends its outcome so the next poll returns it.
  held();
  InterchangePoll polled = poll_interchange_job(worker);
  ASSERT_TRUE(std::holds_alternative<InterchangeOutcome>(polled));
  EXPECT_EQ(std::get<InterchangeOutcome>(polled).generation, 7u);
}

TEST(InterchangeWorker, StaleCancelledAndAbandonedOutcomesLeaveNoFile) {
  struct Case {
    const char* what;
    std::function<void(InterchangeWorker&)> after_start;
  };
  // Each case spoils one condition the poll checks. The outcome must then be discarded, and its
  // temporary file with it.
  const Case cases[] = {
      {"cancelled", [](InterchangeWorker& w) { w.cancelled = true; }},
      {"another generation", [](InterchangeWorker& w) { w.job_generation += 1; }},
      {"not busy", [](InterchangeWorker& w) { w.busy = false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    InterchangeWorker worker;
    ASSERT_TRUE(start_interchange_job(worker, export_request(InterchangeFormat::Ods, dir.path() / "out.ods")));
    c.after_start(worker);
    EXPECT_TRUE(std::holds_alternative<JobDiscarded>(wait(worker)));
    // Discarding the outcome also clears the cancelled flag and the busy state.
    EXPECT_FALSE(worker.cancelled);
    EXPECT_FALSE(worker.busy);
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{});
  }

  // The window dropped the job (closed, or torn down) before the worker finished.
  TempDir dir;
  auto [sender, receiver] = support::oneshot<InterchangeOutcome>();
  {
    // The receiver is destroyed before the job runs, so the job finds nobody to send to and must
    // leave no file.
    auto dropped = std::move(receiver);
  }
  run_interchange_job(InterchangeJob{std::move(sender), dir.path() / "out.xlsx", {budget()}, 1, true,
                                     InterchangeFormat::Xlsx, export_form, model::Currency::USD});
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{});

  // A channel torn down while the outcome waits in it.
  auto [sender2, receiver2] = support::oneshot<InterchangeOutcome>();
  run_interchange_job(InterchangeJob{std::move(sender2), dir.path() / "out.csv", {budget()}, 2, true,
                                     InterchangeFormat::Csv, export_form, model::Currency::USD});
  // The outcome, holding its temporary file, now sits in the channel.
  EXPECT_EQ(folder_names(dir.path()).size(), 1u);
  {
    auto dropped = std::move(receiver2);
  }
  // Destroying the receiver destroys the waiting outcome, and with it the file.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{});
}

InterchangeResult export_now(const fs::path& dest, InterchangeFormat format, std::vector<doc::SheetSnapshot> snapshots,
                             const SheetDeriver& derive_with = export_form) {
  // Runs the export on this thread with generation 3, which shows in the
  // ".workbook.kesp-export-3-" name checked below.
  return run_export(dest, snapshots, 3, format, derive_with);
}

std::string failure_of(const InterchangeResult& result) {
  const auto* failed = std::get_if<InterchangeFailure>(&result);
  return failed == nullptr ? "(no failure)" : failed->message;
}

TEST(InterchangeWorker, ExportFailuresLeaveNothingBehind) {
  TempDir dir;
  struct Case {
    const char* what;
    fs::path dest;
    InterchangeFormat format;
    std::vector<doc::SheetSnapshot> snapshots;
    SheetDeriver derive_with;
    std::string message;
  };
  doc::SheetSnapshot long_text;
  long_text.name = "Long";
  // The cell at {1, 6} is B7. Its 32768 characters are one more than the 32767 the XLSX writer
  // accepts.
  long_text.inputs = {{{1, 6}, std::string(32'768, 'x')}};
  write_text(dir.path() / "file", "x");
  const Case cases[] = {
      {"no parent", "/", InterchangeFormat::Csv, {budget()}, export_form, "export destination has no parent directory"},
      {"empty path", "", InterchangeFormat::Csv, {budget()}, export_form, "export destination has no parent directory"},
      {"no active sheet", dir.path() / "a.csv", InterchangeFormat::Csv, {}, export_form, "there is no active sheet to export"},
      {"writer failure", dir.path() / "a.xlsx", InterchangeFormat::Xlsx, {long_text}, export_form,
       "cell B7 holds more than 32,767 characters, the most an XLSX cell can hold"},
      {"parent is a file", dir.path() / "file" / "a.csv", InterchangeFormat::Csv, {budget()}, export_form, "Not a directory"},
      {"a throwing step", dir.path() / "a.ods", InterchangeFormat::Ods, {budget()},
       [](const doc::SheetSnapshot&) -> doc::InterchangeSheet { throw std::runtime_error("out of luck"); },
       "out of luck"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto [sender, receiver] = support::oneshot<InterchangeOutcome>();
    run_interchange_job(
        InterchangeJob{std::move(sender), c.dest, c.snapshots, 3, true, c.format, c.derive_with, model::Currency::USD});
    auto received = receiver.try_receive();
    ASSERT_TRUE(std::holds_alternative<InterchangeOutcome>(received));
    EXPECT_EQ(failure_of(std::get<InterchangeOutcome>(received).result), c.message);
    // After every failure the folder holds only the file created before the cases, so no temporary
    // file is left.
    EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"file"});
  }
}

TEST(InterchangeWorker, DestinationNames) {
  // A bare name has "." as its parent. The root "/" has none, which run_export reports as a
  // failure.
  EXPECT_EQ(export_parent("out.csv"), fs::path("."));
  EXPECT_EQ(export_parent("/tmp/out.csv"), fs::path("/tmp"));
  EXPECT_EQ(export_parent("/"), std::nullopt);
  EXPECT_EQ(path_display_name("/tmp/report.csv"), "report.csv");
  // A file name that is not valid UTF-8 is shown as the whole path with U+FFFD in place of the bad
  // byte.
  EXPECT_EQ(path_display_name("/tmp/\xff.csv"), "/tmp/\uFFFD.csv");
  // The arguments are the destination, the generation and the unique part, as in the name pattern
  // checked earlier.
  EXPECT_EQ(export_temp_name("a.ods", 12, "u"), ".a.ods.kesp-export-12-u.tmp");

  // A bare file name exports into the current folder; a name that is not UTF-8 gives "workbook".
  TempDir dir;
  const fs::path before = fs::current_path();
  // Bare names resolve against the current folder, so the test switches into dir and switches back
  // before any assertion can return early.
  fs::current_path(dir.path());
  InterchangeResult bare = export_now("out.csv", InterchangeFormat::Csv, {budget()});
  InterchangeResult odd = export_now("\xff.csv", InterchangeFormat::Csv, {budget()});
  fs::current_path(before);
  ASSERT_TRUE(std::holds_alternative<ExportWritten>(bare));
  EXPECT_EQ(std::get<ExportWritten>(bare).file.path().parent_path(), fs::path("."));
  ASSERT_TRUE(std::holds_alternative<ExportWritten>(odd));
  EXPECT_TRUE(std::get<ExportWritten>(odd).file.path().filename().string().starts_with(".workbook.kesp-export-3-"));
  // Both temporary files are still there, because the ExportWritten values holding them are still
  // alive.
  EXPECT_EQ(folder_names(dir.path()).size(), 2u);
}

TEST(InterchangeWorker, FinishExportFailureRemovesTheTemporaryFile) {
  TempDir dir;
  fs::create_directory(dir.path() / "taken");
  write_text(dir.path() / "taken" / "inside", "x");
  // The destination is an existing, non-empty folder, so writing the temporary file succeeds and
  // only the final move fails.
  InterchangeResult written = export_now(dir.path() / "taken", InterchangeFormat::Csv, {budget()});
  ASSERT_TRUE(std::holds_alternative<ExportWritten>(written));
  auto finished = finish_export(std::move(std::get<ExportWritten>(written).file), dir.path() / "taken");
  ASSERT_FALSE(finished);
  // The move's system error text is returned, the temporary file is removed, and the folder's
  // contents are untouched.
  EXPECT_EQ(finished.error(), "Is a directory");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"taken"});
  EXPECT_EQ(read_text(dir.path() / "taken" / "inside"), "x");
}

TEST(InterchangeWorker, ImportChecksTheSourceFirst) {
  TempDir dir;
  const fs::path exact = dir.path() / "exact.csv";
  const fs::path over = dir.path() / "over.csv";
  // Line feeds: a file of the largest size that reads as a sheet.
  write_text(exact, std::string(kMaxImportFileBytes, '\n'));
  write_text(over, "");
  // resize_file makes the file one byte over the limit without writing its content, which is
  // enough for the size check to reject it.
  fs::resize_file(over, kMaxImportFileBytes + 1);
  write_text(dir.path() / "bad.csv", "a\xff");
  write_text(dir.path() / "data.csv", "\xEF\xBB\xBF" "1,234,x\n");
  struct Case {
    const char* what;
    fs::path source;
    std::string message;  // empty: accepted
  };
  // The message is checked in the order the checks run: existence, regular-file kind, size, then
  // UTF-8. The file of exactly kMaxImportFileBytes line feeds passes.
  const Case cases[] = {
      {"missing", dir.path() / "missing.csv", "cannot inspect missing.csv: No such file or directory"},
      {"a folder", dir.path(), "the selected path is not a regular file"},
      {"a device", "/dev/null", "the selected path is not a regular file"},
      {"one byte over", over, "over.csv is larger than the 64 MiB import limit"},
      {"not UTF-8", dir.path() / "bad.csv", "the file is not valid UTF-8 text"},
      {"exactly 64 MiB", exact, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    InterchangeResult result = run_import(c.source, InterchangeFormat::Csv);
    if (c.message.empty()) {
      EXPECT_TRUE(std::holds_alternative<ImportRead>(result)) << failure_of(result);
    } else {
      EXPECT_EQ(failure_of(result), c.message);
    }
  }

  InterchangeWorker worker;
  // An import needs no snapshot supplier or deriver, so both are empty.
  ASSERT_TRUE(start_interchange_job(worker, InterchangeRequest{false, InterchangeFormat::Csv, dir.path() / "data.csv", {}, {}, model::Currency::USD}));
  InterchangePoll polled = wait(worker);
  auto* outcome = std::get_if<InterchangeOutcome>(&polled);
  ASSERT_NE(outcome, nullptr);
  EXPECT_FALSE(outcome->export_flag);
  auto* read = std::get_if<ImportRead>(&outcome->result);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->sheets.size(), 1u);
  EXPECT_EQ(read->sheets[0].name, "data");
  // The UTF-8 byte order mark is dropped and the three fields come out as text cells. The sheet
  // takes its name from the file's stem.
  EXPECT_EQ(read->sheets[0].dense_rows(), (doc::InterchangeSheet::DenseRows{{text("1"), text("234"), text("x")}}));
}

// The worker returns the import converted with the request's currency: "$" reads as the workbook's
// dollar.
TEST(InterchangeWorker, ImportIsConvertedWithTheRequestsCurrency) {
  TempDir dir;
  write_text(dir.path() / "money.csv", "$5,plain\n");
  InterchangeWorker worker;
  ASSERT_TRUE(start_interchange_job(
      worker, InterchangeRequest{false, InterchangeFormat::Csv, dir.path() / "money.csv", {}, {}, model::Currency::CAD}));
  InterchangePoll polled = wait(worker);
  auto* outcome = std::get_if<InterchangeOutcome>(&polled);
  ASSERT_NE(outcome, nullptr);
  auto* read = std::get_if<ImportRead>(&outcome->result);
  ASSERT_NE(read, nullptr) << failure_of(outcome->result);
  EXPECT_EQ(read->currency, model::Currency::CAD);
  ASSERT_TRUE(read->records);
  ASSERT_EQ(read->records->sheets.size(), 1u);
  const std::vector<actions::CellWrite>& cells = read->records->sheets[0].cells;
  ASSERT_EQ(cells.size(), 2u);
  // With the request's currency CAD, "$5" becomes the number 5 in CAD format, while "plain" stays
  // text.
  EXPECT_EQ(cells[0].raw, "5");
  EXPECT_EQ(cells[0].fmt, model::format_id_string(model::NumberFormat::of(model::Currency::CAD)));
  EXPECT_EQ(cells[1].raw, "plain");
}

}  // namespace
}  // namespace sheets::interchange
