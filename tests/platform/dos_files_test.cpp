// DOS paths over a host folder, and reading files byte by byte with faults.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "platform/dos_files.h"
#include "support/rig.h"

namespace {

namespace fs = std::filesystem;
using platform::DosFile;
using platform::DosFileSystem;
using testing_rig::Rig;
using Read = platform::DosFile::ReadResult;
using namespace std::string_view_literals;

// A drive C: with a few files, the current directory C:\CARDS.
class DosFilesTest : public testing::Test {
 protected:
  DosFilesTest() {
    rig.WriteFile("CARDS/SAPIN640.BMP", {'B', 'M'});
    rig.WriteFile("CARDS/Sub/Deep.txt", {1});
    rig.WriteFile("CARDS/Mixed.txt", {1});
    rig.WriteFile("CARDS/mixed.TXT", {2});
    rig.WriteFile("Images/Tree.bmp", {3});
    rig.WriteFile("ROOT.TXT", {4});
  }

  Rig rig;
  DosFileSystem files{rig.drive_c, rig.drive_c / "CARDS"};
};

struct PathCase {
  std::string_view dos_path;
  const char* host_path;  // below drive C:; "" for C:\ itself
  int error;
};

// Each case resolved as it says; `where` turns a case's host path into the file it names.
template <typename Where>
void ExpectResolved(DosFileSystem& files, std::span<const PathCase> cases, Where where) {
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.dos_path);
    int error = -1;
    const auto host = files.Resolve(c.dos_path, error);
    if (c.host_path == nullptr) {
      EXPECT_FALSE(host.has_value()) << *host;
      EXPECT_EQ(error, c.error);
    } else {
      ASSERT_TRUE(host.has_value()) << error;
      EXPECT_EQ(error, 0);
      EXPECT_EQ(fs::weakly_canonical(*host), fs::weakly_canonical(where(std::string(c.host_path))));
    }
  }
}

TEST_F(DosFilesTest, ResolvesDosPaths) {
  const PathCase cases[] = {
      {"C:\\", "", 0},
      {"C:\\CARDS\\SAPIN640.BMP", "CARDS/SAPIN640.BMP", 0},
      {"SAPIN640.BMP", "CARDS/SAPIN640.BMP", 0},
      {"C:SAPIN640.BMP", "CARDS/SAPIN640.BMP", 0},
      {"c:\\cards\\sapin640.bmp", "CARDS/SAPIN640.BMP", 0},
      {"\\ROOT.TXT", "ROOT.TXT", 0},
      {"C:/Images/Tree.bmp", "Images/Tree.bmp", 0},
      {"C:\\\\IMAGES//\\tree.BMP", "Images/Tree.bmp", 0},
      {"..\\IMAGES\\TREE.BMP", "Images/Tree.bmp", 0},
      {".\\sub\\.\\DEEP.TXT", "CARDS/Sub/Deep.txt", 0},
      {"C:\\..\\..\\ROOT.TXT", "ROOT.TXT", 0},
      {"..\\..\\..\\CARDS\\Sub\\..\\SAPIN640.BMP", "CARDS/SAPIN640.BMP", 0},
      {"C:\\CARDS\\", "CARDS", 0},
      {"C:", "CARDS", 0},
      {"mixed.txt", "CARDS/Mixed.txt", 0},  // neither spelling exact: the first in sorted order
      {"MIXED.TXT", "CARDS/Mixed.txt", 0},
      {"mixed.TXT", "CARDS/mixed.TXT", 0},  // an exact spelling wins
      {"D:\\ROOT.TXT", nullptr, 3},
      {"a:", nullptr, 3},
      {"", nullptr, 2},
      {"C:\\CARDS\\NOPE.BMP", nullptr, 2},
      {"C:\\NOPE\\TREE.BMP", nullptr, 3},
      {"C:\\ROOT.TXT\\X", nullptr, 3},    // a file is no folder
      {"SAPIN640.BMP\0X"sv, nullptr, 2},  // a NUL must not cut the name short
  };
  ExpectResolved(files, cases, [&](const std::string& host_path) {
    return host_path.empty() ? rig.drive_c : rig.drive_c / host_path;
  });
}

struct OpenCase {
  const char* dos_path;
  int result;
};

TEST_F(DosFilesTest, OpensFilesOnly) {
  const OpenCase cases[] = {
      {"SAPIN640.BMP", 0}, {"C:\\CARDS", 5}, {"C:\\", 5},      {"..", 5},
      {"C:\\NONE.BMP", 2}, {"NO\\X.BMP", 3}, {"E:\\X.BMP", 3}, {"", 2},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.dos_path);
    DosFile file;
    EXPECT_EQ(files.Open(c.dos_path, file), c.result);
    EXPECT_EQ(file.is_open(), c.result == 0);
  }
}

// A FIFO opened for reading waits for a writer, for ever: the watchdog ends
// the test program rather than let it hang.
TEST_F(DosFilesTest, OnlyRegularFilesOpenAndNothingBlocks) {
  alarm(20);
  const fs::path cards = rig.drive_c / "CARDS";
  ASSERT_EQ(mkfifo((cards / "FIFO.BMP").c_str(), 0644), 0);
  fs::create_symlink(cards / "FIFO.BMP", cards / "TOFIFO.BMP");
  fs::create_symlink("/dev/null", cards / "NULL.BMP");
  fs::create_symlink("/dev/full", cards / "FULL.BGI");
  fs::create_symlink(cards / "GONE.BMP", cards / "DANGLING.BMP");
  fs::create_symlink(cards / "SAPIN640.BMP", cards / "LINK.BMP");
  fs::create_directory(cards / "FOLDER.BMP");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = (cards / "SOCKET.BMP").string();
  const bool bound = socket_path.size() < sizeof address.sun_path &&
                     (socket_path.copy(address.sun_path, sizeof address.sun_path - 1),
                      bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0);
  const OpenCase cases[] = {
      {"FIFO.BMP", 5}, {"TOFIFO.BMP", 5},          {"NULL.BMP", 5},
      {"FULL.BGI", 5}, {"FOLDER.BMP", 5},          {"DANGLING.BMP", 2},
      {"LINK.BMP", 0}, {"C:\\CARDS\\fifo.bmp", 5}, {"SOCKET.BMP", bound ? 5 : 2},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.dos_path);
    DosFile file;
    EXPECT_EQ(files.Open(c.dos_path, file), c.result);
    EXPECT_EQ(file.is_open(), c.result == 0);
  }
  close(sock);
  // A file that did open reads as usual.
  DosFile file;
  ASSERT_EQ(files.Open("LINK.BMP", file), 0);
  std::uint8_t value = 0;
  EXPECT_EQ(file.ReadByte(value), Read::kByte);
  EXPECT_EQ(value, 'B');
  alarm(0);
}

TEST_F(DosFilesTest, UnreadableFileIsAccessDenied) {
  const fs::path host = rig.drive_c / "CARDS/SAPIN640.BMP";
  fs::permissions(host, fs::perms::none);
  if (access(host.c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights to read anything";
  DosFile file;
  EXPECT_EQ(files.Open("SAPIN640.BMP", file), 5);
  EXPECT_FALSE(file.is_open());
}

struct CurrentCase {
  std::string start;  // below drive C:
  std::string expected;
};

TEST(DosFileSystem, CurrentDirectoryOnCOrTheStartFolderAsD) {
  Rig rig;
  const std::string longest(DosFileSystem::kMaxDirectoryLength - 3, 'a');  // after "C:\"
  const CurrentCase cases[] = {
      {"", "C:\\"},
      {"CARDS", "C:\\CARDS"},
      {"home/ann/cards", "C:\\home\\ann\\cards"},
      {"home/ann/cards/", "C:\\home\\ann\\cards"},
      {"home/./ann/../bob", "C:\\home\\bob"},
      {"Cartes/No\xC3\xABl", "C:\\Cartes\\No\x89l"},  // UTF-8 on the host, code page 437 in DOS
      {longest, "C:\\" + longest},
      {longest.substr(2) + "/b", "C:\\" + longest.substr(2) + "\\b"},
      // DOS could not hold these as its current directory: the start folder is drive D:.
      {longest + "a", "D:\\"},
      {longest.substr(2) + "/bc", "D:\\"},
      {"Szab\xC5\x91", "D:\\"},  // no code page 437 spelling
      {"euro\xE2\x82\xAC/x", "D:\\"},
      {"bad\xFFutf8", "D:\\"},
      {"back\\slash", "D:\\"},
      {"colon:", "D:\\"},
      {"tab\there", "D:\\"},
  };
  for (const CurrentCase& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(DosFileSystem(rig.drive_c, rig.drive_c / c.start).CurrentDirectory().str(),
              c.expected);
  }
  // A start outside drive C: is a drive of its own as well; a root given with a slash is the same.
  EXPECT_EQ(DosFileSystem(rig.drive_c / "CARDS", rig.drive_c).CurrentDirectory().str(), "D:\\");
  EXPECT_EQ(DosFileSystem(rig.drive_c.string() + "/", rig.drive_c / "X").CurrentDirectory().str(),
            "C:\\X");
  EXPECT_EQ(DosFileSystem("/", "/home/ann/cards").CurrentDirectory().str(), "C:\\home\\ann\\cards");
}

TEST(DosFileSystem, ADeepStartFolderIsDriveDAndCStaysTheHostRoot) {
  Rig rig;
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "abcdefgh/";  // 540 characters: far past any DOS text
  rig.WriteFile(deep + "SAPIN640.BMP", {'B', 'M'});
  rig.WriteFile(deep + "Sub/Deep.txt", {1});
  rig.WriteFile("ROOT.TXT", {4});
  DosFileSystem files(rig.drive_c, rig.drive_c / deep);
  ASSERT_EQ(files.CurrentDirectory().str(), "D:\\");
  const PathCase cases[] = {
      {"SAPIN640.BMP", "SAPIN640.BMP", 0},
      {"D:\\SAPIN640.BMP", "SAPIN640.BMP", 0},
      {"d:sapin640.bmp", "SAPIN640.BMP", 0},
      {"\\SUB\\DEEP.TXT", "Sub/Deep.txt", 0},
      {"D:\\..\\..\\SAPIN640.BMP", "SAPIN640.BMP", 0},  // ".." stops at the root of D: as of C:
      {"C:\\ROOT.TXT", "../ROOT.TXT", 0},
      {"C:ROOT.TXT", "../ROOT.TXT", 0},
      {"ROOT.TXT", nullptr, 2},
      {"E:\\ROOT.TXT", nullptr, 3},
  };
  ExpectResolved(files, cases, [&](const std::string& host_path) {
    return host_path.starts_with("../") ? rig.drive_c / host_path.substr(3)
                                        : rig.drive_c / deep / host_path;
  });
  // The show's own texts fit: the current directory, a backslash and the picture's name.
  DosFile file;
  EXPECT_EQ(files.Open(files.CurrentDirectory().str() + "\\" + "SAPIN640.BMP", file), 0);
}

TEST_F(DosFilesTest, HostNamesInUtf8AreReachedInCodePage437) {
  rig.WriteFile("CARDS/No\xC3\xABl/Sapin \xC3\xA0 \xC2\xA3.bmp", {1});
  rig.WriteFile("CARDS/Szab\xC5\x91.bmp", {2});
  rig.WriteFile("CARDS/Szabo.bmp", {3});
  const PathCase cases[] = {
      {"No\x89l\\Sapin \x85 \x9C.bmp", "CARDS/No\xC3\xABl/Sapin \xC3\xA0 \xC2\xA3.bmp", 0},
      {"NO\x89L\\SAPIN \x85 \x9C.BMP", "CARDS/No\xC3\xABl/Sapin \xC3\xA0 \xC2\xA3.bmp", 0},
      {"SZABO.BMP", "CARDS/Szabo.bmp", 0},  // the name with \xC5\x91 has no DOS spelling at all
      {"No\xC3\xABl", nullptr, 2},          // UTF-8 bytes typed as they are name nothing
  };
  ExpectResolved(files, cases,
                 [&](const std::string& host_path) { return rig.drive_c / host_path; });
}

TEST_F(DosFilesTest, ReadsEveryByteUnchangedThenTheEnd) {
  const std::vector<std::uint8_t> bytes = {0, 26, 13, 10, 255, 'B'};
  rig.WriteFile("CARDS/DATA.BIN", bytes);
  DosFile file;
  ASSERT_EQ(files.Open("data.bin", file), 0);
  EXPECT_FALSE(file.AtEnd());
  std::vector<std::uint8_t> read;
  std::uint8_t value = 0;
  while (file.ReadByte(value) == Read::kByte) read.push_back(value);
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(file.AtEnd());
  EXPECT_EQ(file.ReadByte(value), Read::kEnd);
  EXPECT_EQ(file.error(), 0);

  file.Close();
  EXPECT_EQ(file.ReadByte(value), Read::kError);
  EXPECT_EQ(file.error(), 103);
  DosFile never_opened;
  EXPECT_EQ(never_opened.ReadByte(value), Read::kError);
  EXPECT_EQ(never_opened.error(), 103);
}

TEST_F(DosFilesTest, ReadFaultCountsFromWhenItIsSetAndFiresOnce) {
  rig.WriteFile("CARDS/DATA.BIN", {10, 11, 12, 13, 14});
  DosFile file;
  ASSERT_EQ(files.Open("DATA.BIN", file), 0);
  std::uint8_t value = 0;
  ASSERT_EQ(file.ReadByte(value), Read::kByte);
  files.faults().fail_read_at = 2;
  EXPECT_EQ(file.ReadByte(value), Read::kByte);
  EXPECT_EQ(value, 11);
  EXPECT_EQ(file.ReadByte(value), Read::kError);
  EXPECT_EQ(file.error(), 100);
  // The failed read took no byte, and the fault does not come back.
  std::vector<std::uint8_t> rest;
  while (file.ReadByte(value) == Read::kByte) rest.push_back(value);
  EXPECT_EQ(rest, (std::vector<std::uint8_t>{12, 13, 14}));
}

// Read ahead in blocks, a long file still comes byte for byte, and a read
// fault set at the edge of a block fails that read alone.
TEST_F(DosFilesTest, LongFileReadsWholeAcrossBlocksAndAFaultAtTheirEdge) {
  std::vector<std::uint8_t> bytes(200'000);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  rig.WriteFile("CARDS/LONG.BIN", bytes);
  DosFile file;
  ASSERT_EQ(files.Open("LONG.BIN", file), 0);
  std::vector<std::uint8_t> read;
  std::uint8_t value = 0;
  while (read.size() < 65'535 && file.ReadByte(value) == Read::kByte) read.push_back(value);
  files.faults().fail_read_at = 2;
  ASSERT_EQ(file.ReadByte(value), Read::kByte);
  read.push_back(value);
  EXPECT_EQ(file.ReadByte(value), Read::kError);
  EXPECT_FALSE(file.AtEnd());
  while (file.ReadByte(value) == Read::kByte) read.push_back(value);
  EXPECT_EQ(read, bytes);
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(DosFilesTest, OpenFaultCountsFromWhenItIsSetAndFiresOnce) {
  DosFile file;
  ASSERT_EQ(files.Open("SAPIN640.BMP", file), 0);
  files.faults().fail_open_at = 2;
  EXPECT_EQ(files.Open("SAPIN640.BMP", file), 0);
  EXPECT_EQ(files.Open("SAPIN640.BMP", file), 2);
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(files.Open("SAPIN640.BMP", file), 0);
  // Set again, it counts afresh.
  files.faults().fail_open_at = 1;
  EXPECT_EQ(files.Open("SAPIN640.BMP", file), 2);
}

}  // namespace

// A file lent to the start directory: found there under any spelling, nowhere
// else, and only while the directory has no file of that name of its own.
TEST_F(DosFilesTest, LentFileShowsInTheStartDirectoryOnly) {
  rig.WriteFile("DATA/SVGA256.BGI", {7});
  files.LendToStartDirectory("SVGA256.BGI", rig.drive_c / "DATA/SVGA256.BGI");
  const PathCase cases[] = {
      {"SVGA256.BGI", "DATA/SVGA256.BGI", 0},
      {"C:\\CARDS\\svga256.bgi", "DATA/SVGA256.BGI", 0},
      {"SUB\\..\\SVGA256.BGI", "DATA/SVGA256.BGI", 0},
      {"C:\\SVGA256.BGI", nullptr, 2},
      {"SUB\\SVGA256.BGI", nullptr, 2},
      {"C:\\CARDS\\SVGA256.BGI\\X", nullptr, 3},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.dos_path);
    int error = -1;
    const auto host = files.Resolve(c.dos_path, error);
    EXPECT_EQ(error, c.error);
    if (c.host_path != nullptr) {
      ASSERT_TRUE(host.has_value());
      EXPECT_EQ(*host, rig.drive_c / c.host_path);
    }
  }
  rig.WriteFile("CARDS/Svga256.bgi", {8});
  int error = -1;
  EXPECT_EQ(files.Resolve("SVGA256.BGI", error), rig.drive_c / "CARDS/Svga256.bgi");

  // A start folder that is a drive of its own.
  rig.WriteFile("Szab\xC5\x91/SAPIN640.BMP", {1});
  DosFileSystem on_d(rig.drive_c, rig.drive_c / "Szab\xC5\x91");
  on_d.LendToStartDirectory("SVGA256.BGI", rig.drive_c / "DATA/SVGA256.BGI");
  EXPECT_EQ(on_d.Resolve("D:\\SVGA256.BGI", error), rig.drive_c / "DATA/SVGA256.BGI");
  EXPECT_EQ(on_d.Resolve("C:\\SVGA256.BGI", error), std::nullopt);
}
