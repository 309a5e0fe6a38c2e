// Writing a presentation: the layout byte for byte, the copies, and the failures that must
// not leave a presentation that looks complete.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "builder/build_presentation.h"
#include "builder/carried_images.h"
#include "presentation/presentation.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes fileBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

Bytes pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return b;
}

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "clipshow-build-XXXXXX").string();
    dir_ = mkdtemp(t.data());
    // The player and driver images this build made.
    carriedBytes_.assign(carriedImages.bytes, carriedImages.bytes + carriedImages.size);
    std::memset(&table_, 0, sizeof table_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void row(int i, InstructionCode code, const std::string& file = "", const char* count = "") {
    ScriptRow& r = table_.rows[i];
    r.used = 1;
    r.code = static_cast<uint8_t>(code);
    std::strcpy(r.fileName, file.c_str());
    std::strcpy(r.repeatText, count);
  }
  BuildStatus build(const fs::path& out, uint8_t in = 0, uint8_t outFade = 0) {
    percents_.clear();
    failedRow_ = -1;
    return writePresentation(
        out.c_str(), table_, in, outFade,
        {carriedBytes_.data(), static_cast<uint32_t>(carriedBytes_.size()), nullptr, 0},
        {[](unsigned p, void* c) { static_cast<std::vector<unsigned>*>(c)->push_back(p); }, &percents_},
        &failedRow_);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }

  fs::path dir_;
  Bytes carriedBytes_;
  ScriptTable table_;
  std::vector<unsigned> percents_;
  int failedRow_ = -1;
};

TEST_F(BuildTest, TheLayoutExampleByteForByte) {
  const Bytes sound = pattern(1000, 11), animation = pattern(5000, 22);
  writeFile(dir_ / "S.VOC", sound);
  writeFile(dir_ / "A.FLI", animation);
  row(0, InstructionCode::PlaySound, (dir_ / "S.VOC").string());
  row(1, InstructionCode::PlayAnimation, (dir_ / "A.FLI").string(), "2");
  row(2, InstructionCode::WaitSound);
  ASSERT_EQ(build(dir_ / "DEMO.exe", 1, 2), BuildStatus::Built);

  const Bytes f = fileBytes(dir_ / "DEMO.exe");
  const size_t P = carriedBytes_.size() - DriverImageLength;
  ASSERT_EQ(f.size(), P + 5124 + 16 + 1000 + 16 + 5000 + 16 + 1);
  EXPECT_TRUE(std::equal(carriedBytes_.begin(), carriedBytes_.end(), f.begin()));
  EXPECT_EQ(f[0], 'M');
  EXPECT_EQ(f[1], 'Z');
  EXPECT_EQ(loadU32(&f[imageLengthField]), P);
  auto at = [&](size_t offset, const Bytes& expected) {
    EXPECT_EQ(Bytes(f.begin() + offset, f.begin() + offset + expected.size()), expected)
        << "offset " << offset;
  };
  Bytes header(16, 0), rec(16, 0);
  header[0] = 1, header[1] = 2;
  at(P + 5108, header);
  rec = Bytes{1, 0xE8, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  at(P + 5124, rec);
  at(P + 5140, sound);
  rec = Bytes{2, 0x88, 0x13, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  at(P + 6140, rec);
  at(P + 6156, animation);
  rec = Bytes{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  at(P + 11156, rec);
  EXPECT_EQ(f.back(), 0);
  EXPECT_EQ(percents_, (std::vector<unsigned>{0, 33, 66}));
  EXPECT_EQ(names(), (std::vector<std::string>{"A.FLI", "DEMO.exe", "S.VOC"}));
}

// The whole-sounds option is the header's flags byte and nothing else: a script without
// options builds the bytes every build wrote, and option bits the player knows nothing of
// stay out of the header.
TEST_F(BuildTest, TheWholeSoundsOptionIsTheHeadersFlagsByte) {
  writeFile(dir_ / "S.VOC", pattern(70000, 5));
  row(0, InstructionCode::PlaySound, (dir_ / "S.VOC").string());
  row(1, InstructionCode::WaitSound);
  const size_t headerAt = carriedBytes_.size();
  const struct {
    uint8_t options;
    uint8_t flags;
  } cases[] = {{0, 0}, {ScriptSoundsWhole, PresentationSoundsWhole}, {0xFE, 0}, {0xFF, PresentationSoundsWhole}};
  Bytes plain;
  for (const auto& c : cases) {
    table_.options = c.options;
    ASSERT_EQ(build(dir_ / "SHOW.exe", 2, 1), BuildStatus::Built);
    Bytes f = fileBytes(dir_ / "SHOW.exe");
    Bytes header(16, 0);
    header[0] = 2, header[1] = 1, header[PresentationFlagsOffset] = c.flags;
    EXPECT_EQ(Bytes(f.begin() + headerAt, f.begin() + headerAt + 16), header) << int(c.options);
    if (plain.empty()) plain = f;
    // Everything but the flags byte is the build without options.
    f[headerAt + PresentationFlagsOffset] = 0;
    EXPECT_EQ(f, plain) << int(c.options);
  }
  EXPECT_EQ(plain.size(), carriedBytes_.size() + 16 + 16 + 70000 + 16 + 1);
}

TEST_F(BuildTest, RowsWithoutDataAndEmptyRows) {
  row(0, InstructionCode::StopSound);
  row(1, InstructionCode::Empty, "/left/over.voc", "9");  // writes nothing
  row(2, InstructionCode::WaitSound, "/left/over.voc");
  row(3, InstructionCode::End);
  table_.rows[5].used = 1;  // behind an unused row: not part of the script
  table_.rows[5].code = static_cast<uint8_t>(InstructionCode::StopSound);
  ASSERT_EQ(build(dir_ / "S.exe"), BuildStatus::Built);
  const Bytes f = fileBytes(dir_ / "S.exe");
  ASSERT_EQ(f.size(), carriedBytes_.size() + 16 + 3 * 16 + 1);
  const size_t first = carriedBytes_.size() + 16;
  EXPECT_EQ(f[first], OpStopSound);
  EXPECT_EQ(f[first + 16], OpWaitSound);
  EXPECT_EQ(f[first + 32], OpEnd);
  EXPECT_EQ(std::count(f.begin() + static_cast<long>(first), f.end(), 0), 3 * 16 - 2 + 1);
  EXPECT_EQ(percents_, (std::vector<unsigned>{0, 25, 50, 75}));
}

TEST_F(BuildTest, OneRowAndAnEmptyTable) {
  row(0, InstructionCode::Empty);
  ASSERT_EQ(build(dir_ / "E.exe"), BuildStatus::Built);
  EXPECT_EQ(fileBytes(dir_ / "E.exe").size(), carriedBytes_.size() + 16 + 1);
  EXPECT_EQ(percents_, (std::vector<unsigned>{0}));
  std::memset(&table_, 0, sizeof table_);
  EXPECT_EQ(build(dir_ / "N.exe"), BuildStatus::NoRows);
  EXPECT_FALSE(fs::exists(dir_ / "N.exe"));
}

TEST_F(BuildTest, FilesAreCopiedExactlyWhateverTheirLength) {
  const size_t lengths[] = {0, 1, 9999, 10000, 10001, 20000, 65536 + 3};
  int i = 0;
  for (size_t length : lengths) {
    const fs::path p = dir_ / ("F" + std::to_string(i) + ".VOC");
    writeFile(p, pattern(length, static_cast<uint8_t>(i)));
    row(i++, InstructionCode::PlaySound, p.string());
  }
  ASSERT_EQ(build(dir_ / "C.exe"), BuildStatus::Built);
  const Bytes f = fileBytes(dir_ / "C.exe");
  size_t position = carriedBytes_.size() + 16;
  i = 0;
  for (size_t length : lengths) {
    ASSERT_LE(position + 16 + length, f.size());
    EXPECT_EQ(f[position], OpPlaySound);
    EXPECT_EQ(loadU32(&f[position + 1]), length);
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(position + 16),
                    f.begin() + static_cast<long>(position + 16 + length)),
              pattern(length, static_cast<uint8_t>(i++)));
    position += 16 + length;
  }
  EXPECT_EQ(position + 1, f.size());
}

TEST_F(BuildTest, RepeatCountsAreKeptWithinAByte) {
  writeFile(dir_ / "A.FLI", Bytes(10, 1));
  const struct {
    const char* text;
    uint8_t byte;
  } cases[] = {{"1", 1},     {"3", 3},     {"12A", 12}, {"255", 255},
               {"256", 255}, {"999", 255}, {"-3", 0},   {"0", 0}};
  for (const auto& c : cases) EXPECT_EQ(repeatCountByte(c.text), c.byte) << c.text;
  row(0, InstructionCode::PlayAnimation, (dir_ / "A.FLI").string(), "300");
  ASSERT_EQ(build(dir_ / "R.exe"), BuildStatus::Built);
  EXPECT_EQ(fileBytes(dir_ / "R.exe")[carriedBytes_.size() + 16 + 5], 255);
}

TEST_F(BuildTest, AMissingFileStopsTheBuildAndLeavesNothingBehind) {
  const Bytes old = {9, 9, 9};
  writeFile(dir_ / "OLD.exe", old);
  writeFile(dir_ / "A.FLI", Bytes(100, 1));
  row(0, InstructionCode::PlayAnimation, (dir_ / "A.FLI").string(), "1");
  row(1, InstructionCode::PlaySound, (dir_ / "missing.voc").string());
  EXPECT_EQ(build(dir_ / "OLD.exe"), BuildStatus::SourceUnreadable);
  EXPECT_EQ(failedRow_, 1);
  EXPECT_EQ(fileBytes(dir_ / "OLD.exe"), old);
  EXPECT_EQ(names(), (std::vector<std::string>{"A.FLI", "OLD.exe"}));
  // A directory under the name is no sound either.
  fs::create_directory(dir_ / "dir.voc");
  row(1, InstructionCode::PlaySound, (dir_ / "dir.voc").string());
  EXPECT_EQ(build(dir_ / "NEW.exe"), BuildStatus::SourceUnreadable);
  EXPECT_FALSE(fs::exists(dir_ / "NEW.exe"));
}

TEST_F(BuildTest, AFileThatIsNotAsLongAsItWasMeasuredStopsTheBuild) {
  // A file of /proc measures 0 bytes and then reads more: the record's length would lie.
  row(0, InstructionCode::PlaySound, "/proc/self/status");
  EXPECT_EQ(build(dir_ / "P.exe"), BuildStatus::SourceChanged);
  EXPECT_EQ(failedRow_, 0);
  EXPECT_TRUE(names().empty());
}

TEST_F(BuildTest, AnOutputThatCannotBeCreated) {
  row(0, InstructionCode::StopSound);
  EXPECT_EQ(build(dir_ / "no" / "such" / "X.exe"), BuildStatus::CannotCreate);
  fs::create_directory(dir_ / "D.exe");
  EXPECT_EQ(build(dir_ / "D.exe"), BuildStatus::CannotCreate);
  EXPECT_TRUE(percents_.empty());
}

TEST_F(BuildTest, AFullDiskIsAFailureAndKeepsWhatWasThere) {
  const fs::path mountPoint = dir_ / "small";
  fs::create_directory(mountPoint);
  if (mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): " << std::strerror(errno);
  struct Unmount {
    fs::path p;
    ~Unmount() { umount(p.c_str()); }
  } unmount{mountPoint};
  writeFile(mountPoint / "SHOW.exe", Bytes{5, 5});
  writeFile(dir_ / "BIG.FLI", pattern(200000, 5));
  row(0, InstructionCode::PlayAnimation, (dir_ / "BIG.FLI").string(), "1");
  EXPECT_EQ(build(mountPoint / "SHOW.exe"), BuildStatus::WriteFailed);
  EXPECT_EQ(fileBytes(mountPoint / "SHOW.exe"), (Bytes{5, 5}));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(mountPoint)) left.push_back(e.path().filename().string());
  EXPECT_EQ(left, std::vector<std::string>{"SHOW.exe"});
}

TEST(BuildPrimitives, WriteU32FileLengthAndCopy) {
  FILE* fStream = std::tmpfile();
  const FileHandle f = fileno(fStream);
  ASSERT_TRUE(writeU32(f, 0x12345678));
  ASSERT_TRUE(writeU32(f, 24239));
  EXPECT_EQ(::fileLength(f), 8);
  uint8_t b[8];
  ASSERT_EQ(readFile(f, b, 8), 8);  // left at the start
  EXPECT_EQ(Bytes(b, b + 8), (Bytes{0x78, 0x56, 0x34, 0x12, 0xAF, 0x5E, 0, 0}));
  FILE* outStream = std::tmpfile();
  const FileHandle out = fileno(outStream);
  ASSERT_TRUE(seekFile(f, 3));
  CopyEnd end = CopyEnd::ReadFailed;
  EXPECT_EQ(copyFileData(out, f, end), 5);  // from the current position to the end
  EXPECT_EQ(end, CopyEnd::Done);
  EXPECT_EQ(::fileLength(out), 5);
  std::fclose(fStream);
  std::fclose(outStream);
}

// A copy starts where the source stands, whether read or sought to, and lands after what
// the output holds; the same through the kernel's copy (file to file) and through the
// buffer (onto a pipe, which the kernel will not copy to).
TEST(BuildPrimitives, CopiesFromTheSourcesPositionWhicheverWayTheBytesGo) {
  const Bytes data = pattern(3 * 1024 * 1024 + 17, 3);
  for (bool toPipe : {false, true}) {
    for (bool readFirst : {false, true}) {
      SCOPED_TRACE(std::string(toPipe ? "onto a pipe" : "onto a file") + (readFirst ? ", read" : ", sought"));
      FILE* fStream = std::tmpfile();
      const FileHandle f = fileno(fStream);
      ASSERT_EQ(::write(f, data.data(), data.size()), static_cast<ssize_t>(data.size()));
      ASSERT_TRUE(seekFile(f, 0));
      uint8_t first[5];
      if (readFirst) {
        ASSERT_EQ(readFile(f, first, 5), 5);
      } else {
        ASSERT_TRUE(seekFile(f, 5));
      }
      int ends[2] = {-1, -1};
      FILE* outStream = nullptr;
      FileHandle out = -1;
      if (toPipe) {
        ASSERT_EQ(pipe(ends), 0);
        out = ends[1];
      } else {
        outStream = std::tmpfile();
        out = fileno(outStream);
      }
      ASSERT_EQ(::writeFile(out, "AB", 2), 2);
      Bytes piped;
      std::thread reader;
      if (toPipe) {
        reader = std::thread([&] {
          uint8_t chunk[65536];
          ssize_t got;
          while ((got = read(ends[0], chunk, sizeof chunk)) > 0)
            piped.insert(piped.end(), chunk, chunk + got);
        });
      }
      CopyEnd end = CopyEnd::ReadFailed;
      EXPECT_EQ(copyFileData(out, f, end), static_cast<int32_t>(data.size() - 5));
      EXPECT_EQ(end, CopyEnd::Done);
      ASSERT_EQ(::writeFile(out, "Z", 1), 1);  // and the output goes on at its end
      Bytes expected = {'A', 'B'};
      expected.insert(expected.end(), data.begin() + 5, data.end());
      expected.push_back('Z');
      if (toPipe) {
        close(ends[1]);
        reader.join();
        close(ends[0]);
        EXPECT_TRUE(piped == expected);
      } else {
        EXPECT_EQ(::fileLength(out), static_cast<int32_t>(expected.size()));
        Bytes got(expected.size());
        EXPECT_EQ(::read(out, got.data(), got.size()), static_cast<ssize_t>(got.size()));
        EXPECT_TRUE(got == expected);
        std::fclose(outStream);
      }
      std::fclose(fStream);
    }
  }
}

TEST(BuildPrimitives, ACopyTellsAFailedReadFromAFailedWrite) {
  const fs::path dir = fs::temp_directory_path();
  const FileHandle folder = ::open(dir.c_str(), O_RDONLY);  // opens, but reads fail
  ASSERT_GE(folder, 0);
  FILE* outStream = std::tmpfile();
  CopyEnd end = CopyEnd::Done;
  EXPECT_EQ(copyFileData(fileno(outStream), folder, end), 0);
  EXPECT_EQ(end, CopyEnd::ReadFailed);
  close(folder);
  std::fclose(outStream);

  const FileHandle full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  FILE* fStream = std::tmpfile();
  const FileHandle f = fileno(fStream);
  const Bytes data = pattern(100000, 1);
  ASSERT_EQ(::write(f, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  ASSERT_TRUE(seekFile(f, 0));
  end = CopyEnd::Done;
  copyFileData(full, f, end);
  EXPECT_EQ(end, CopyEnd::WriteFailed);
  std::fclose(fStream);
  close(full);
}

// A row's name as a DOS script holds it, found in the test's folder.
fs::path lookupFolder;
bool lookUpInFolder(const char* fileName, char* path) {
  const fs::path found = lookupFolder / fileName;
  if (!fs::exists(found)) return false;
  std::snprintf(path, PathBytes, "%s", found.c_str());
  return true;
}

TEST_F(BuildTest, AnOutputThatIsARowsFileIsRefusedBeforeAnythingIsWritten) {
  const Bytes sound = pattern(3000, 1), animation = pattern(2000, 2);
  writeFile(dir_ / "GONG.VOC", sound);
  writeFile(dir_ / "ANIM.FLI", animation);
  fs::create_symlink("ANIM.FLI", dir_ / "LINK.exe");
  fs::create_hard_link(dir_ / "ANIM.FLI", dir_ / "HARD.exe");
  fs::create_directory(dir_ / "sub");
  const struct {
    fs::path output;
    int row;
  } cases[] = {
      {dir_ / "GONG.VOC", 1},
      {dir_ / "sub" / ".." / "ANIM.FLI", 2},
      {dir_ / "LINK.exe", 2},
      {dir_ / "HARD.exe", 2},
  };
  row(0, InstructionCode::StopSound);
  row(1, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
  row(2, InstructionCode::PlayAnimation, (dir_ / "." / "ANIM.FLI").string(), "1");
  row(3, InstructionCode::WaitSound);
  const std::vector<std::string> before = names();
  for (const auto& c : cases) {
    EXPECT_EQ(build(c.output), BuildStatus::OutputIsInput) << c.output;
    EXPECT_EQ(failedRow_, c.row) << c.output;
    EXPECT_TRUE(percents_.empty()) << "no row was copied";
    EXPECT_EQ(buildFailureError(), 0);
  }
  EXPECT_EQ(fileBytes(dir_ / "GONG.VOC"), sound);
  EXPECT_EQ(fileBytes(dir_ / "ANIM.FLI"), animation);
  EXPECT_EQ(names(), before);

  // The same file under the name the build finds for a row, as for a script saved on DOS.
  lookupFolder = dir_;
  std::memset(&table_, 0, sizeof table_);
  row(0, InstructionCode::PlaySound, "GONG.VOC");
  failedRow_ = -1;
  EXPECT_EQ(writePresentation((dir_ / "GONG.VOC").c_str(), table_, 0, 0,
                              {carriedBytes_.data(), static_cast<uint32_t>(carriedBytes_.size()), nullptr, 0},
                              {nullptr, nullptr}, &failedRow_, lookUpInFolder),
            BuildStatus::OutputIsInput);
  EXPECT_EQ(failedRow_, 0);
  EXPECT_EQ(fileBytes(dir_ / "GONG.VOC"), sound);
  // Another output is built as ever.
  EXPECT_EQ(build(dir_ / "NEW.exe"), BuildStatus::SourceUnreadable) << "no lookup: the bare name is not here";
  EXPECT_EQ(writePresentation((dir_ / "NEW.exe").c_str(), table_, 0, 0,
                              {carriedBytes_.data(), static_cast<uint32_t>(carriedBytes_.size()), nullptr, 0},
                              {nullptr, nullptr}, &failedRow_, lookUpInFolder),
            BuildStatus::Built);
  EXPECT_EQ(fs::file_size(dir_ / "NEW.exe"), carriedBytes_.size() + 16 + 16 + sound.size() + 1);
}

TEST_F(BuildTest, RowFilesThatAreNoRegularFilesAreRefusedBeforeTheOutputIsTouched) {
  writeFile(dir_ / "GONG.VOC", pattern(3000, 1));
  ASSERT_EQ(mkfifo((dir_ / "FIFO.VOC").c_str(), 0644), 0);
  fs::create_directory(dir_ / "DIR.VOC");
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ / "SOCK.VOC").c_str());
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  writeFile(dir_ / "OLD.exe", Bytes{'o', 'l', 'd'});
  const std::vector<std::string> before = names();
  for (const std::string& file : {(dir_ / "FIFO.VOC").string(), std::string("/dev/zero"),
                                  (dir_ / "DIR.VOC").string(), (dir_ / "SOCK.VOC").string()}) {
    std::memset(&table_, 0, sizeof table_);
    row(0, InstructionCode::PlaySound, (dir_ / "GONG.VOC").string());
    row(1, InstructionCode::PlaySound, file);
    row(2, InstructionCode::WaitSound);
    EXPECT_EQ(build(dir_ / "OLD.exe"), BuildStatus::SourceUnreadable) << file;
    EXPECT_EQ(failedRow_, 1) << file;
    EXPECT_TRUE(percents_.empty()) << file << ": refused before the first row was copied";
    EXPECT_NE(buildFailureError(), 0) << file;
    EXPECT_EQ(fileBytes(dir_ / "OLD.exe"), (Bytes{'o', 'l', 'd'})) << file;
    EXPECT_EQ(names(), before) << file;
  }
  close(sock);
}

}  // namespace
