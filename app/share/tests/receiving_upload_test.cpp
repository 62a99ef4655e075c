// Uploads over a running Share on loopback: accepted offers landing in the library, the free space, failures
// that leave nothing behind, one upload per destination, and chapters taking the form of their series.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "archive/archive.hpp"
#include "archive/testing/fixtures.hpp"
#include "core/sha256.hpp"
#include "core/testing/eventually.hpp"
#include "library/chapters.hpp"
#include "net/testing/raw_http.hpp"
#include "net/testing/tls_client.hpp"
#include "page_edit/tests/file_op_shim.hpp"
#include "platform/disk_space.hpp"
#include "platform/durable_file.hpp"
#include "platform/temp_file.hpp"
#include "platform/testing/scoped_env.hpp"
#include "share/offers.hpp"
#include "share/receiving.hpp"
#include "share/routes.hpp"
#include "share/sending.hpp"
#include "share/server.hpp"
#include "share/tests/receiver.hpp"

namespace pln {
namespace {

using namespace share_receiving;
using testing::eventually;

TEST(ShareReceiving, AcceptedOfferLandsInTheLibrary) {
  Receiver r;
  fs::create_directories(r.library.path() / "one-two");
  const std::string volume(300'000, 'v'), chapter(1000, 'c'), second(10, 's');
  auto id = r.offer(Json::array({item(" . One/Two . ", "volume", "a:b\"c\".cbz", volume.size()),
                                 item(" . One/Two . ", "chapter", "Ch 1.cbz", chapter.size()),
                                 Json::array({" . One/Two . ", "chapter", "Ch 2.zip", second.size()}),
                                 item(" . One/Two . ", "poster", "p.cbz", 5)}));
  ASSERT_EQ(r.events_named("share:offer").size(), 1u);
  EXPECT_EQ(r.events_named("share:offer")[0]["id"], id);
  EXPECT_FALSE(r.events_named("share:offer")[0]["from"].contains("fp"));  // plain HTTP proves no key

  // Uploads before the answer are refused.
  EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", volume)).status, 409);
  auto answered = respond_to_offer(r.ctx(), id, true);
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_EQ((*answered)["status"], "accepted");
  EXPECT_EQ((*answered)["skipped"], Json::array({3}));
  const fs::path series = r.library.path() / "one-two";
  EXPECT_EQ((*answered)["folders"], Json::array({(series / "volumes cbz").string(), series.string()}));
  EXPECT_EQ(respond_to_offer(r.ctx(), id, true).error(), kOfferAnswered);
  EXPECT_EQ(respond_to_offer(r.ctx(), "nope", false).error(), kOfferGone);

  for (auto [index, bytes] : {std::pair{0, &volume}, {1, &chapter}, {2, &second}}) {
    auto a = r.send(request(index == 1 ? "POST" : "PUT", "/share/upload/" + id + "/" + std::to_string(index), *bytes));
    EXPECT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.body, R"({"ok":true,"skipped":false})");
  }
  EXPECT_EQ(read_file(series / "volumes cbz" / "a_b_c_.cbz"), volume);
  EXPECT_EQ(read_file(series / "Ch 1.cbz"), chapter);
  EXPECT_EQ(read_file(series / "Ch 2.zip"), second);
  auto o = r.incoming(id);
  EXPECT_EQ(o.status, OfferState::Done);
  EXPECT_EQ(o.bytes, volume.size() + chapter.size() + second.size());
  auto received = r.events_named("share:received");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0]["count"], 3);
  EXPECT_EQ(received[0]["series"], Json::array({" . One/Two . "}));
  EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", volume)).status, 409);  // done
  for (const auto& e : fs::recursive_directory_iterator(r.library.path()))
    EXPECT_FALSE(temp_writer(e.path().filename().native())) << e.path();

  // Lists and forgetting what is finished.
  EXPECT_EQ(list_incoming(r.ctx()).size(), 1u);
  clear_finished(r.ctx());
  EXPECT_EQ(list_incoming(r.ctx()).size(), 0u);
  Receiver empty_roots;
  {
    std::lock_guard hold(empty_roots.ctx().roots_lock);
    empty_roots.ctx().roots.clear();
  }
  auto later = empty_roots.offer(Json::array({item("S", "chapter", "c.cbz", 1)}));
  EXPECT_EQ(respond_to_offer(empty_roots.ctx(), later, true).error(), kNoLibraryRoot);
  EXPECT_EQ((*respond_to_offer(empty_roots.ctx(), later, false))["status"], "declined");
}

// An acceptance that would not fit the library's disk is refused with its sentence and writes nothing; the
// offer waits for another answer. Items already in the library don't count.
TEST(ShareReceiving, AnOfferLargerThanTheFreeSpaceIsRefusedBeforeAnyWrite) {
  const std::uint64_t beyond_any_disk = 1ull << 60;
  struct Case {
    std::string what;
    std::function<Json(const Receiver&, std::uint64_t free)> items;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"one item beyond the disk",
       [&](const Receiver&, std::uint64_t) { return Json::array({item("S", "chapter", "huge.cbz", beyond_any_disk)}); },
       false},
      {"items that each fit but not together",
       [](const Receiver&, std::uint64_t free) {
         return Json::array({item("S", "chapter", "a.cbz", free / 4 * 3), item("S", "volume", "b.cbz", free / 4 * 3)});
       },
       false},
      {"a huge item the library already has",
       [&](const Receiver& r, std::uint64_t) {
         write_file(r.library.path() / "S" / "had.cbz", "x");
         return Json::array({item("S", "chapter", "had.cbz", beyond_any_disk), item("S", "chapter", "new.cbz", 1)});
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    auto free = free_space_bytes(r.library.path().string());
    ASSERT_TRUE(free) << free.error();
    auto id = r.offer(c.items(r, *free));
    auto answered = respond_to_offer(r.ctx(), id, true);
    if (c.accepted) {
      ASSERT_TRUE(answered) << answered.error();
      EXPECT_EQ((*answered)["status"], "accepted");
      continue;
    }
    ASSERT_FALSE(answered);
    EXPECT_TRUE(answered.error().starts_with("There isn't enough free space to receive this: it needs "))
        << answered.error();
    EXPECT_TRUE(answered.error().ends_with(" MB free. Free up space, then accept again.")) << answered.error();
    EXPECT_EQ(r.incoming(id).status, OfferState::Pending);
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", "x")).status, 409);
    EXPECT_TRUE(fs::is_empty(r.library.path()));
    EXPECT_EQ((*respond_to_offer(r.ctx(), id, false))["status"], "declined");
  }
}

TEST(ShareReceiving, UploadFailuresLeaveNothingBehind) {
  Receiver r;
  const std::string bytes(400'000, 'b');
  auto id = r.offer(Json::array({item("S", "chapter", "one.cbz", bytes.size()), item("S", "chapter", "two.cbz", 4),
                                 item("S", "chapter", "three.cbz", bytes.size())}));
  ASSERT_TRUE(respond_to_offer(r.ctx(), id, true));
  const fs::path one = r.library.path() / "S" / "one.cbz";
  const std::string upload = "/share/upload/" + id + "/";

  const struct {
    std::string body;
    int status;
    std::string answer;
  } attempts[] = {
      {bytes + "x", 400, R"({"error":"more data than offered"})"},
      {bytes.substr(1), 400, R"({"error":"got 399999 of 400000 bytes"})"},
  };
  for (const auto& a : attempts) {
    auto got = r.send(request("PUT", upload + "0", a.body));
    EXPECT_EQ(got.status, a.status);
    EXPECT_EQ(got.body, a.answer);
    EXPECT_FALSE(fs::exists(one));
    EXPECT_FALSE(receiving(one));
  }
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes), "127.0.0.2").status, 404);  // another address
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes)).body, R"({"ok":true,"skipped":false})");
  EXPECT_EQ(read_file(one), bytes);
  EXPECT_EQ(r.send(request("PUT", upload + "0", bytes)).body, R"({"skipped":true})");

  // A file that appears at the destination while the upload runs stays as it is.
  const fs::path two = r.library.path() / "S" / "two.cbz";
  {
    RawClient c(r.port());
    c.send("PUT " + upload + "1 HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\nConnection: close\r\n\r\nab");
    ASSERT_TRUE(eventually([&] { return receiving(two); }));
    // A second upload of the same item meanwhile is refused.
    EXPECT_EQ(r.send(request("PUT", upload + "1", "abcd")).body, R"({"error":"item is being received"})");
    write_file(two, "mine");
    c.send("cd");
    EXPECT_EQ(c.read_answer().body, R"({"ok":true,"skipped":true})");
  }
  EXPECT_EQ(read_file(two), "mine");
  EXPECT_FALSE(receiving(two));

  // The sender cancels while it uploads: the upload stops at its next progress check.
  RawClient c(r.port());
  c.send("PUT " + upload + "2 HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(bytes.size()) +
         "\r\nConnection: close\r\n\r\nxx");
  ASSERT_TRUE(eventually([&] { return receiving(r.library.path() / "S" / "three.cbz"); }));
  EXPECT_EQ(r.send(request("POST", "/share/offer/" + id + "/cancel"), "127.0.0.2").body, R"({"ok":true})");
  EXPECT_EQ(r.incoming(id).status, OfferState::Accepted);  // not the sender's address: nothing changes
  EXPECT_EQ(r.send(request("POST", "/share/offer/" + id + "/cancel")).body, R"({"ok":true})");
  EXPECT_EQ(r.incoming(id).status, OfferState::Cancelled);
  // Data keeps arriving until the server stops reading: with its answer, or a reset that can overtake it
  // (the rest of the body is never read).
  int status = 0;
  ASSERT_TRUE(eventually([&] {
    c.send(std::string(1000, 'x'));
    status = c.read_status(std::chrono::milliseconds(1));
    return status != 0 || c.closed_within(std::chrono::milliseconds(1));
  }));
  if (status) {
    EXPECT_EQ(c.read_answer().body, R"({"error":"cancelled"})");
  }
  EXPECT_FALSE(fs::exists(r.library.path() / "S" / "three.cbz"));
  EXPECT_TRUE(eventually([&] { return !receiving(r.library.path() / "S" / "three.cbz"); }));
}

// Two uploads into one destination never cross: the second is turned away while the first runs, a first
// broken off leaves nothing, and the one that finishes is what the library holds.
TEST(ShareReceiving, OneUploadIntoADestinationAtATime) {
  const std::string first(1000, 'f'), second(1000, 's');
  const struct {
    const char* what;
    Json first_items, second_items;  // no second offer: both items are the first offer's
    std::string landed;
  } cases[] = {
      {"the same volume offered twice", Json::array({item("S", "volume", "v01.cbz", 1000)}),
       Json::array({item("S", "volume", "v01.cbz", 1000)}), "S/volumes cbz/v01.cbz"},
      {"two names that clean to one",
       Json::array({item("S", "chapter", "a:b.cbz", 1000), item("S", "chapter", "a?b.cbz", 1000)}), Json(),
       "S/a_b.cbz"},
  };
  for (const auto& c : cases) {
    Receiver r;
    const std::string a = r.offer(c.first_items);
    ASSERT_TRUE(respond_to_offer(r.ctx(), a, true));
    std::string b = a, second_upload = "/share/upload/" + a + "/1";
    if (!c.second_items.is_null()) {
      b = r.offer(c.second_items);
      ASSERT_TRUE(respond_to_offer(r.ctx(), b, true));
      second_upload = "/share/upload/" + b + "/0";
    }
    const fs::path landed = r.library.path() / c.landed;
    {
      RawClient broken(r.port());
      broken.send("PUT /share/upload/" + a + "/0 HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n" +
                  first.substr(0, 300));
      ASSERT_TRUE(eventually([&] { return receiving(landed); })) << c.what;
      EXPECT_EQ(r.send(request("PUT", second_upload, second)).body, R"({"error":"item is being received"})") << c.what;
      broken.shutdown_send();
      EXPECT_EQ(broken.read_answer().body, R"({"error":"bad body"})") << c.what;
    }
    EXPECT_FALSE(fs::exists(landed)) << c.what;
    EXPECT_FALSE(receiving(landed)) << c.what;
    EXPECT_EQ(r.send(request("PUT", second_upload, second)).body, R"({"ok":true,"skipped":false})") << c.what;
    EXPECT_EQ(read_file(landed), second) << c.what;
    // The first sent again finds the destination taken: it stays as the finished upload left it.
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + a + "/0", first)).body, R"({"ok":true,"skipped":true})")
        << c.what;
    EXPECT_EQ(read_file(landed), second) << c.what;
    EXPECT_FALSE(receiving(landed)) << c.what;
    // The temporaries' folder was recorded for the start-up sweep.
    EXPECT_FALSE(fs::is_empty(r.local.path() / "temp-folders")) << c.what;
  }
}

// A received chapter is stored in the form its series keeps, so the listing counts it with the rest: a folder
// among chapter folders (the pages as they were sent), the file among archives or beside both; one already
// there in either form is skipped.
TEST(ShareReceiving, AChapterTakesTheFormOfItsSeries) {
  // The chapter as a sender packs it from its folder: the pages and ComicInfo.xml, no dotfile, no Thumbs.db.
  TempDir source;
  const fs::path sent = source.path() / "Chapter 2";
  const std::map<std::string, std::string> pages{{"01.png", fixtures::make_png(4, 6, 1)},
                                                 {"02.PNG", fixtures::make_png(4, 6, 2)},
                                                 {"ComicInfo.xml", "<ComicInfo/>"}};
  for (const auto& [name, bytes] : pages) write_file(sent / name, bytes);
  write_file(sent / "Thumbs.db", "x");
  write_file(sent / ".hidden.png", "x");
  auto packed = prepare_send_items("t1", {SendItem{sent.string(), "S", "chapter", "Chapter 2.cbz", "", 0}});
  ASSERT_TRUE(packed) << packed.error();
  const std::string cbz = read_file(packed->items[0].path);
  ASSERT_EQ(packed->items[0].name, "Chapter 2.cbz");
  (void)remove_tree(*packed->staging);
  std::vector<fixtures::NamedBytes> rar_pages;
  for (const auto& [name, bytes] : pages) rar_pages.push_back({name, bytes});
  const std::string rar = fixtures::make_rar4(rar_pages);

  const std::string page = fixtures::make_png(4, 6, 9);
  const std::string archive = fixtures::make_zip({{"01.png", page}}).bytes;
  enum class Lands { AsFolder, AsFile, Skipped };
  const struct {
    const char* what;
    std::vector<std::string> present;  // a name with an extension is a chapter archive, else a chapter folder
    std::string name;
    const std::string* bytes;
    Lands lands;
    std::string at;
    std::size_t listed;  // chapters the listing counts afterwards
  } cases[] = {
      {"a series of chapter folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::AsFolder,
       "Chapter 2",
       3},
      {"a RAR among chapter folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.cbr",
       &rar,
       Lands::AsFolder,
       "Chapter 2",
       3},
      {"a series of chapter archives",
       {"Chapter 1.cbz", "Chapter 3.cbz"},
       "Chapter 2.cbz",
       &cbz,
       Lands::AsFile,
       "Chapter 2.cbz",
       3},
      // The listing reads such a series by its archives alone: one more archive is one more chapter.
      {"a series of both", {"Chapter 1", "Chapter 3.cbz"}, "Chapter 2.cbz", &cbz, Lands::AsFile, "Chapter 2.cbz", 2},
      {"a new series", {}, "Chapter 2.cbz", &cbz, Lands::AsFile, "Chapter 2.cbz", 1},
      {"an archive of another kind among folders",
       {"Chapter 1", "Chapter 3"},
       "Chapter 2.pdf",
       &cbz,
       Lands::AsFile,
       "Chapter 2.pdf",
       2},
      {"already there as a folder",
       {"Chapter 1", "Chapter 2", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       3},
      {"already there as an archive of another kind",
       {"Chapter 1.cbz", "Chapter 2.cbr", "Chapter 3.cbz"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       3},
      {"already there as an archive among folders",
       {"Chapter 1", "Chapter 2.cbz", "Chapter 3"},
       "Chapter 2.cbz",
       &cbz,
       Lands::Skipped,
       "",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    const fs::path series = r.library.path() / "S";
    for (const auto& name : c.present)
      write_file(series / (name.find('.') == std::string::npos ? name + "/01.png" : name),
                 name.find('.') == std::string::npos ? page : archive);
    const auto before = holdings(series);
    const auto id = r.offer(Json::array({item("S", "chapter", c.name, c.bytes->size())}));
    auto answered = respond_to_offer(r.ctx(), id, true);
    ASSERT_TRUE(answered) << answered.error();
    if (c.lands == Lands::Skipped) {
      EXPECT_EQ((*answered)["skipped"], Json::array({0}));
      EXPECT_EQ((*answered)["status"], "done");
      EXPECT_EQ(holdings(series), before);
    } else {
      EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", *c.bytes)).body, R"({"ok":true,"skipped":false})");
      auto after = holdings(series);
      EXPECT_EQ(after.size(), before.size() + 1);
      if (c.lands == Lands::AsFolder) {
        EXPECT_EQ(after[c.at], "<folder>");
        EXPECT_EQ(holdings(series / c.at), pages);
      } else {
        EXPECT_EQ(after[c.at], *c.bytes);
      }
    }
    EXPECT_FALSE(temporaries_below(r.library.path()));
    const auto listed = analyze_series(series, true);
    EXPECT_EQ(listed.size(), c.listed);
    if (c.lands == Lands::AsFolder)
      for (const auto& chapter : listed) EXPECT_EQ(chapter.kind, ChapterKind::Folder) << chapter.label;
  }
}

// A chapter unpacked into a folder keeps only its pages, and an archive that can't be kept as pages fails
// with a sentence, leaving the series as it was and nothing of ours behind.
TEST(ShareReceiving, AChapterFolderTakesOnlyPagesFromItsArchive) {
  const std::string a = fixtures::make_png(4, 6, 1), b = fixtures::make_png(4, 6, 2);
  using Pages = std::map<std::string, std::string>;
  const struct {
    const char* what;
    std::string bytes;
    std::string answer;
    Pages kept;
  } cases[] = {
      {"pages of a sub-folder, other entries left out",
       fixtures::make_zip({{"Chapter 2/", ""},
                           {"Chapter 2/01.png", a},
                           {"Chapter 2/02.png", b, fixtures::Stored},
                           {"run.sh", "#!/bin/sh"},
                           {"Chapter 2/.hidden.png", a},
                           {"__MACOSX/Chapter 2/._01.png", "x"}})
           .bytes,
       R"({"ok":true,"skipped":false})",
       {{"01.png", a}, {"02.png", b}}},
      {"an entry named outside", fixtures::make_zip({{"01.png", a}, {"../../escape.png", b}}).bytes,
       R"({"error":"The chapter's archive holds an entry outside its folder: ../../escape.png"})"},
      {"an absolute entry", fixtures::make_zip({{"01.png", a}, {"/tmp/escape.png", b}}).bytes,
       R"({"error":"The chapter's archive holds an entry outside its folder: /tmp/escape.png"})"},
      {"two pages of one name", fixtures::make_zip({{"a/01.png", a}, {"b/01.png", b}}).bytes,
       R"({"error":"The chapter holds two pages named 01.png."})"},
      {"a page whose data is damaged",
       fixtures::make_zip({{"01.png", a}, {"02.png", b, 8, false, false, {}, {}, 1}}).bytes,
       R"({"error":"The page 02.png of the chapter can't be read."})"},
      {"a page past the size limit",
       fixtures::make_zero_page_bomb(1, std::uint32_t(kMaxEntryBytes + 1), {{"01.png", a}}).bytes,
       R"({"error":"The page zero-00.png of the chapter can't be read."})"},
      {"no page", fixtures::make_zip({{"notes.txt", "x"}}).bytes, R"({"error":"The chapter holds no pages."})"},
      {"only its ComicInfo.xml", fixtures::make_zip({{"ComicInfo.xml", "<ComicInfo/>"}}).bytes,
       R"({"error":"The chapter holds no pages."})"},
      {"names with a line break and a mark that turns text around",
       fixtures::make_zip({{"01\n.png", a}, {"0\xe2\x80\xaegnp.2.png", b, fixtures::Deflate, true}}).bytes,
       R"({"ok":true,"skipped":false})",
       {{"01_.png", a}, {"0_gnp.2.png", b}}},
      {"not an archive", "GIF89a, not an archive",
       R"({"error":"The chapter isn't an archive of pages this program reads."})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    const fs::path series = r.library.path() / "S";
    write_file(series / "Chapter 1" / "01.png", a);
    write_file(series / "Chapter 3" / "01.png", a);
    const auto id = r.offer(Json::array({item("S", "chapter", "Chapter 2.cbz", c.bytes.size())}));
    ASSERT_TRUE(respond_to_offer(r.ctx(), id, true));
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", c.bytes)).body, c.answer);
    if (c.kept.empty()) {
      EXPECT_EQ(holdings(series),
                (std::map<std::string, std::string>{{"Chapter 1", "<folder>"}, {"Chapter 3", "<folder>"}}));
      EXPECT_TRUE(r.incoming(id).received.empty());
    } else {
      EXPECT_EQ(holdings(series / "Chapter 2"), c.kept);
    }
    EXPECT_FALSE(temporaries_below(r.library.path()));
    for (const auto& e : fs::recursive_directory_iterator(r.library.path()))
      EXPECT_NE(e.path().filename(), "escape.png") << e.path();
    EXPECT_FALSE(fs::exists(r.library.path().parent_path() / "escape.png"));
  }
}

// The series folder swapped for a link out of the library during an upload, as the item's place is made:
// the volume, or the chapter's pages, land in the folder that was checked, and the link's target stays as
// it was.
TEST(ShareReceiving, AnUploadLandsInTheFolderThatWasChecked) {
  const std::string page = fixtures::make_png(4, 6, 1), volume(1000, 'v');
  const std::string chapter = fixtures::make_zip({{"01.png", page}}).bytes;
  const struct {
    const char* what;
    Json item;
    std::string bytes;
    std::string at;     // the swap comes as an entry with this prefix is made
    std::string lands;  // below the moved series
  } cases[] = {
      {"a volume", item("S", "volume", "S v01.cbz", volume.size()), volume, "volumes ", "volumes cbz/S v01.cbz"},
      {"a chapter folder's pages", item("S", "chapter", "Chapter 2.cbz", chapter.size()), chapter, ".Chapter 2",
       "Chapter 2/01.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Receiver r;
    TempDir outside;
    write_file(outside / "Chapter 1" / "01.png", "theirs");
    const fs::path series = r.library.path() / "S", moved = r.library.path() / "S (moved)";
    write_file(series / "Chapter 1" / "01.png", page);
    write_file(series / "Chapter 3" / "01.png", page);
    const auto id = r.offer(Json::array({c.item}));
    ASSERT_TRUE(respond_to_offer(r.ctx(), id, true));
    file_op_shim::before_create(c.at, [&] {
      fs::rename(series, moved);
      fs::create_directory_symlink(outside.path(), series);
    });
    EXPECT_EQ(r.send(request("PUT", "/share/upload/" + id + "/0", c.bytes)).body, R"({"ok":true,"skipped":false})");
    file_op_shim::before_create("", nullptr);
    ASSERT_TRUE(fs::is_symlink(series)) << "the swap never came";
    EXPECT_TRUE(fs::is_regular_file(moved / c.lands));
    EXPECT_EQ(holdings(outside.path()), (std::map<std::string, std::string>{{"Chapter 1", "<folder>"}}));
    EXPECT_EQ(holdings(outside / "Chapter 1"), (std::map<std::string, std::string>{{"01.png", "theirs"}}));
    EXPECT_FALSE(temporaries_below(moved));
  }
}

}  // namespace
}  // namespace pln
