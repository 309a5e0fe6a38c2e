// The player image run as DOS runs it, in DOSBox: presentations made from the real files,
// several to a session, each with its output and exit code.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "presentation/presentation.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/made_animation.h"
#include "tests/support/presentation_files.h"

namespace fs = std::filesystem;

namespace {

const fs::path Fixtures = CLIPSHOW_FIXTURES;
// Both messages are compared whole, including the DOS line end.
const char* const NoVgaText = "Necesitas un monitor VGA o MCGA. Lo Siento...\r\n";
const char* const OldCpuText = "Necesitas un procesador 386 o superior. Lo Siento...\r\n";

Bytes fixture(const char* name) { return readBytes(Fixtures / "fli" / name); }

// Gives the text to skip with, or an empty one when both DOSBox and the fixtures are present.
std::string skipReason() {
  if (findDosbox().empty()) {
    return "dosbox is not installed (apt-get install dosbox, or ./build.sh test)";
  }
  if (!fs::is_directory(Fixtures / "fli")) return "no fixtures at " + Fixtures.string();
  return "";
}

struct Presentation {
  const char* name;  // 8.3
  Bytes bytes;
};

// The animations-only presentation: fades in through white and out through black.
Bytes animationsPresentation(const Bytes& player) {
  // The order matters beyond this function: the cut presentation works out where the third
  // record's data starts from the sizes of the first two animations.
  return assemblePresentation(
      player, failingDriverImage(), 1, 2,
      {animationRecord(fixture("animatorpro_ANN2.FLI"), 2), animationRecord(fixture("flicdt_Bball.fli"), 1),
       animationRecord(fixture("allegropas_intro.fli"), 1), animationRecord(fixture("flicdt_warbeat.fli"), 2),
       animationRecord(fixture("flicdt_Pacman.fli"), 1)});
}

// Entry i of the commands and entry i of the result's commands belong to the same run.
struct Session {
  std::vector<std::string> commands;
  DosboxResult result;

  // The `occurrence`th run of a command line in the session, counted from 0.
  const DosboxCommandResult& command(const std::string& line, int occurrence = 0) const {
    for (size_t i = 0; i < commands.size(); ++i) {
      // The count goes down only on a matching line. For ANIMS.EXE with occurrence 1, the match at
      // index 1 lowers it to 0 and the match at index 9 is returned.
      if (commands[i] == line && occurrence-- == 0) return result.commands.at(i);
    }
    // Static, so that the returned reference stays valid; the failure is recorded and the caller
    // goes on with an empty result.
    static const DosboxCommandResult none;
    ADD_FAILURE() << line << " was not run";
    return none;
  }
};

// The folder belongs to the caller and serves as drive C:, so it has to live until the session is
// over.
Session runSession(const std::string& machine, const std::vector<Presentation>& files,
                   const std::vector<std::string>& commands, TempFolder& folder) {
  Session session;
  for (const Presentation& file : files) writeBytes(folder.path / file.name, file.bytes);
  DosboxOptions options;
  options.driveC = folder.path;
  options.machine = machine;
  options.commands = commands;
  options.timeLimitSeconds = 240;
  session.commands = commands;
  session.result = runInDosbox(options);
  std::printf("DOSBox (%s): %zu commands in %.1f s\n", machine.c_str(), commands.size(),
              session.result.seconds);
  return session;
}

void expectCleanSession(const Session& session) {
  ASSERT_TRUE(session.result.started) << "DOSBox did not start";
  EXPECT_FALSE(session.result.timedOut) << "DOSBox hung; its log:\n" << session.result.log;
  // The message is built only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(session.result.logErrors.empty())
      << "DOSBox reported: " << session.result.logErrors.front() << "\nlog:\n"
      << session.result.log;
}

// DOSBox is started once for the whole suite; the tests only look up results recorded in that one
// session, so their own order does not matter.
class VgaSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Leaves session_ null; SetUp then skips each test before it looks at the pointer.
    if (!skipReason().empty()) return;
    folder_ = new TempFolder;
    Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
    Bytes anims = animationsPresentation(player);

    Bytes badMagic = fixture("animatorpro_ANN2.FLI");
    // Offset 4 holds the low byte of the little-endian type word, behind the four-byte file size.
    badMagic[4] = 0x12;  // AF12 is an FLC's
    // Cut in the middle of a frame of the intro, the third record.
    Bytes cut = animationsPresentation(player);
    // Each record is a header followed directly by its data. The sum passes the player, the start
    // of the records, two headers with their animations and the third header, and so ends at the
    // first byte of the intro's data.
    size_t introData = player.size() + FirstRecordPosition + 2 * RecordHeaderSize +
                       fixture("animatorpro_ANN2.FLI").size() + fixture("flicdt_Bball.fli").size() +
                       RecordHeaderSize;
    cut.resize(introData + 100000);

    Bytes oldCpu = player;
    // Byte 32, the first behind the MZ header, is the jump's opcode and byte 33 its distance. A
    // distance of 0 goes on at byte 34, the instruction right after the jump.
    oldCpu[33] = 0;  // the entry's short jump now lands on the refusal behind it

    // BADMAGIC.EXE has a good animation behind the wrong one, and PLAYER.EXE is the bare player
    // with no presentation appended.
    std::vector<Presentation> files = {
        {"ANIMS.EXE", anims},
        {"SOUNDS.EXE",
         assemblePresentation(
             player, failingDriverImage(), 0, 0,
             {soundRecord(readBytes(Fixtures / "voc" / "allegro5_welcome.voc")),
              animationRecord(fixture("flicdt_Bball.fli"), 1), plainRecord(OpWaitSound),
              plainRecord(OpStopSound), soundRecord(readBytes(Fixtures / "voc" / "roadwarrior_SIREN.VOC")),
              plainRecord(OpStopSound), plainRecord(OpStopSound), plainRecord(OpWaitSound)})},
        {"BADMAGIC.EXE", assemblePresentation(player, failingDriverImage(), 0, 0,
                                              {animationRecord(badMagic, 2),
                                               animationRecord(fixture("flicdt_Bball.fli"), 1)})},
        {"FLC.EXE", assemblePresentation(player, failingDriverImage(), 0, 0,
                                         {animationRecord(fixture("pillow_2422.flc"), 1)})},
        {"LARGE.EXE", assemblePresentation(player, failingDriverImage(), 2, 1,
                                           {animationRecord(largeFrameAnimation(), 2)})},
        {"CUT.EXE", cut},
        {"PLAYER.EXE", player},
        {"OLDCPU.EXE", assemblePresentation(oldCpu, failingDriverImage(), 0, 0, {})},
        {"MSTATE.EXE", readBytes(CLIPSHOW_MACHINE_STATE_IMAGE)},
    };
    // The memory and the interrupt vectors before and after: every run gives back all
    // the memory it took and leaves no vector hooked.
    std::vector<std::string> commands = {"MSTATE.EXE", "ANIMS.EXE", "SOUNDS.EXE", "BADMAGIC.EXE",
                                         "FLC.EXE",    "LARGE.EXE", "CUT.EXE",    "PLAYER.EXE",
                                         "OLDCPU.EXE", "ANIMS.EXE", "MSTATE.EXE"};
    // MSTATE.EXE has to stay first and last, since comparing its two outputs covers every run
    // between them. ANIMS.EXE comes a second time after the failing runs, to show that they leave
    // DOS usable.
    session_ = new Session(runSession("svga_s3", files, commands, *folder_));
  }

  // Also runs after a skipped set-up, where deleting the null pointers does nothing. They are
  // cleared so that a repeated suite starts afresh.
  static void TearDownTestSuite() {
    delete session_;
    session_ = nullptr;
    delete folder_;
    folder_ = nullptr;
  }

  void SetUp() override {
    // The reason is checked first because a skipped set-up leaves session_ null; a null pointer
    // without a reason is a real failure. A skip or a fatal failure here keeps the test body from
    // running.
    std::string reason = skipReason();
    if (!reason.empty()) GTEST_SKIP() << reason;
    ASSERT_NE(session_, nullptr);
    expectCleanSession(*session_);
  }

  static const DosboxCommandResult& run(const std::string& command, int occurrence = 0) {
    return session_->command(command, occurrence);
  }

  // Static because googletest makes a new fixture object for each test, while the session must
  // outlast them all.
  static inline TempFolder* folder_ = nullptr;
  static inline Session* session_ = nullptr;
};

// Code 1 is expected of presentations that play to the end as well as of refused ones, so only the
// output tells them apart. An empty text demands that nothing was printed.
void expectRun(const DosboxCommandResult& run, const std::string& output) {
  EXPECT_TRUE(run.finished);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, output);
}

TEST_F(VgaSession, AnimationsWithFadesEndQuietlyWithCodeOne) { expectRun(run("ANIMS.EXE"), ""); }

TEST_F(VgaSession, SilentDriverPassesOverSoundRecords) { expectRun(run("SOUNDS.EXE"), ""); }

TEST_F(VgaSession, WrongFileTypeIsReportedOncePerRecord) {
  // Two records but one message: the second animation is valid and adds nothing to the output.
  expectRun(run("BADMAGIC.EXE"), "Not correct type of file\r\n");
  expectRun(run("FLC.EXE"), "Not correct type of file\r\n");
}

TEST_F(VgaSession, FrameLargerThanOneReadIsReadWhole) { expectRun(run("LARGE.EXE"), ""); }

TEST_F(VgaSession, PresentationsCutShortEndWithoutHanging) {
  expectRun(run("CUT.EXE"), "File too short\r\n");
  expectRun(run("PLAYER.EXE"), "");
}

TEST_F(VgaSession, OlderProcessorIsRefusedWithCodeOne) { expectRun(run("OLDCPU.EXE"), OldCpuText); }

TEST_F(VgaSession, RunsAgainInTheSameSessionWithAllMemoryBack) {
  expectRun(run("ANIMS.EXE", 1), "");
  EXPECT_EQ(run("MSTATE.EXE").exitCode, 0);
  // Makes sure there is a report at all; otherwise two empty outputs would pass as equal below.
  EXPECT_NE(run("MSTATE.EXE").output.find("free "), std::string::npos);
  EXPECT_EQ(run("MSTATE.EXE", 1).output, run("MSTATE.EXE").output);
}

// Needs a session of its own because the machine is chosen when DOSBox starts. The presentation is
// the one that plays quietly under VGA, so the adapter alone accounts for the message.
TEST(CgaSession, NoVgaEndsWithTheMessageAndCodeOne) {
  std::string reason = skipReason();
  if (!reason.empty()) GTEST_SKIP() << reason;
  TempFolder folder;
  Bytes player = readBytes(CLIPSHOW_PLAYER_IMAGE);
  Session session = runSession("cga", {{"ANIMS.EXE", animationsPresentation(player)}}, {"ANIMS.EXE"}, folder);
  expectCleanSession(session);
  expectRun(session.command("ANIMS.EXE"), NoVgaText);
}

}  // namespace
