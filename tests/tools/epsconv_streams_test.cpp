// epsconv with inputs and outputs that are not plain files, and stopped
// part-way: a FIFO is read once or written into, never replaced; standard
// output under its /dev name works as "-"; an endless stream is refused at
// its limit; and a run stopped by Ctrl-C, kill or a closed pipe leaves no
// file and no folder behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

extern char** environ;

namespace {

const std::string SAMPLES_DIR = EPS_SAMPLES_DIR;

std::string epsconv() { return shellQuoted(besideTestBinary("epsconv")); }

// A PGM of width x height with varied samples.
std::string pgmOf(int width, int height) {
  std::string samples(size_t(width) * height, '\0');
  for (size_t k = 0; k < samples.size(); k++) samples[k] = char(k * 7 % 251);
  return pnmBytes('5', width, height, samples);
}

// Waits up to 20 s for `path` to appear.
bool appears(const std::string& path) {
  for (int tick = 0; tick < 2000; tick++) {
    if (fileExists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Stopped while the module loads (the output's temporary file exists) or
// saves (its private folder beside OUT holds a partial EPS), by each of
// the signals a person or a desktop sends: the process ends by that
// signal, and the output folder and the temporary folder are as before.
TEST(EpsconvInterrupted, NothingIsLeftBehind) {
  std::string tool = epsconvWithFakeModule(testFolder());
  std::string inputs = testFolder(), temporary = testFolder();
  writeBytes(inputs + "/in.eps", "FAKE wait\n");
  writeBytes(inputs + "/in.pgm", pnmBytes('5', 2, 2, "abcd"));
  std::string marker = inputs + "/waiting";
  setenv("FAKE_WAIT_MARKER", marker.c_str(), 1);
  setenv("TMPDIR", temporary.c_str(), 1);
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
    for (const char* output : {"out.ppm", "out.eps", "thumb.png"}) {
      SCOPED_TRACE(std::string(output) + " signal " + std::to_string(signalNumber));
      std::string outputs = testFolder();
      std::string out = outputs + "/" + output;
      std::string input = std::string(output) == "out.eps" ? inputs + "/in.pgm" : "-";
      std::string command = std::string(output) == "thumb.png" ? "thumbnail" : "convert";
      unlink(marker.c_str());
      std::vector<std::string> words = {tool, command, input, out};
      std::vector<char*> argv;
      for (std::string& word : words) argv.push_back(&word[0]);
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      // The thumbnail reads standard input, so its copy in the temporary
      // folder is part of what must go.
      posix_spawn_file_actions_addopen(&actions, 0, (inputs + "/in.eps").c_str(), O_RDONLY, 0);
      pid_t child = 0;
      ASSERT_EQ(posix_spawn(&child, tool.c_str(), &actions, nullptr, argv.data(), environ), 0);
      posix_spawn_file_actions_destroy(&actions);
      bool reached = appears(marker);
      kill(child, signalNumber);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(reached);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
      EXPECT_EQ(folderEntries(outputs), std::vector<std::string>{});
      EXPECT_EQ(folderEntries(temporary), std::vector<std::string>{});
    }
  }
  unsetenv("FAKE_WAIT_MARKER");
  unsetenv("TMPDIR");
}

// A reader that stops after 30 bytes: the EPS in the work folder and the
// folder itself go with the process, which ends by SIGPIPE.
TEST(EpsconvInterrupted, ClosedPipeLeavesNothingBehind) {
  std::string folder = testFolder(), temporary = testFolder();
  writeBytes(folder + "/in.pgm", pgmOf(400, 300));
  EpsconvRun run = runShell("TMPDIR=" + shellQuoted(temporary) + " " + epsconv() + " convert " +
                            shellQuoted(folder + "/in.pgm") + " - | head -c 30 >/dev/null; echo ${PIPESTATUS[0]}");
  EXPECT_EQ(run.out, "141\n") << "128 + SIGPIPE";
  EXPECT_EQ(folderEntries(temporary), std::vector<std::string>{});
  EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"in.pgm"});
}

// A FIFO as input is read once (the kind is told from the copy), and as
// output it is written into and stays a FIFO, for info, convert and
// thumbnail alike.
TEST(EpsconvStreams, FifosAreReadOnceAndWrittenInto) {
  std::string folder = testFolder();
  std::string sample = SAMPLES_DIR + "/badge.eps";
  ASSERT_EQ(mkfifo((folder + "/in").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo((folder + "/out").c_str(), 0600), 0);
  EpsconvRun named = runEpsconv({"convert", sample, folder + "/named.pgm"});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  struct Case {
    const char* name;
    std::string command;
    std::string expected;  // what the FIFO's reader receives
  };
  std::string quotedIn = shellQuoted(folder + "/in"), quotedOut = shellQuoted(folder + "/out");
  const Case cases[] = {
      {"info of a FIFO",
       "cat " + shellQuoted(sample) + " > " + quotedIn + " & timeout 20 " + epsconv() + " info " + quotedIn +
           " | sed 's/^.*: //'",
       ""},
      {"convert from a FIFO into a FIFO",
       "cat " + shellQuoted(sample) + " > " + quotedIn + " & cat " + quotedOut + " > " +
           shellQuoted(folder + "/received") + " & timeout 20 " + epsconv() + " convert --to pgm " + quotedIn + " " +
           quotedOut + " && wait",
       readBytes(folder + "/named.pgm")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink((folder + "/received").c_str());
    EpsconvRun run = runShell(c.command);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (!c.expected.empty()) EXPECT_EQ(readBytes(folder + "/received"), c.expected);
    else
      EXPECT_EQ(run.out,
                "DOS EPS with TIFF preview (format 63), 32 x 32, 24 bits per pixel, 3072 bytes, "
                "compression None\n");
  }
  EpsconvRun thumbnail = runShell("cat " + quotedOut + " > " + shellQuoted(folder + "/thumb.png") + " & timeout 20 " +
                                  epsconv() + " thumbnail -s 16 " + shellQuoted(sample) + " " + quotedOut + " && wait");
  EXPECT_EQ(thumbnail.exitCode, 0) << thumbnail.err;
  PngFacts facts;
  EXPECT_TRUE(readPngFacts(readBytes(folder + "/thumb.png"), &facts));
  struct stat info;
  ASSERT_EQ(lstat((folder + "/out").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is not replaced by a file";
}

// /dev/stdout and /dev/fd/1 are standard output, whatever it is: a pipe
// here, a file for the shell's redirection.
TEST(EpsconvStreams, DevStdoutWorksAsDash) {
  std::string folder = testFolder();
  std::string sample = SAMPLES_DIR + "/badge.eps";
  EpsconvRun dash = runEpsconv({"convert", "--to", "pgm", sample, "-"});
  ASSERT_EQ(dash.exitCode, 0) << dash.err;
  for (const char* name : {"/dev/stdout", "/dev/fd/1"}) {
    SCOPED_TRACE(name);
    EpsconvRun piped = runShell(epsconv() + " convert --to pgm " + shellQuoted(sample) + " " + name + " | cat");
    EXPECT_EQ(piped.exitCode, 0) << piped.err;
    EXPECT_EQ(piped.out, dash.out);
    EpsconvRun redirected = runShell(epsconv() + " convert --to pgm " + shellQuoted(sample) + " " + name + " > " +
                                     shellQuoted(folder + "/redirected.pgm"));
    EXPECT_EQ(redirected.exitCode, 0) << redirected.err;
    EXPECT_EQ(readBytes(folder + "/redirected.pgm"), dash.out);
  }
  EpsconvRun eps =
      runShell(epsconv() + " convert " + shellQuoted(SAMPLES_DIR + "/rings.pgm") + " /dev/stdout | head -c 10");
  EXPECT_EQ(eps.out, "%!PS-Adobe");
}

// A device as output (here the full device, made in the test folder) is
// written into: the write fails with the system's reason and the device
// node stays.
TEST(EpsconvStreams, DeviceOutputIsWrittenIntoNotReplaced) {
  std::string folder = testFolder();
  std::string device = folder + "/full";
  if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) GTEST_SKIP() << "cannot make a device node here";
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"convert", "--to", "png", SAMPLES_DIR + "/badge.eps", device},
        {"convert", SAMPLES_DIR + "/rings.pgm", device},
        {"thumbnail", SAMPLES_DIR + "/badge.eps", device}}) {
    SCOPED_TRACE(arguments[0] + " " + arguments[arguments.size() - 2]);
    EpsconvRun run = runEpsconv(arguments);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("No space left on device"), std::string::npos) << run.err;
    struct stat info;
    ASSERT_EQ(lstat(device.c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"full"});
  }
}

// An endless standard input is refused once it passes the stream limit,
// with nothing kept.
TEST(EpsconvStreams, EndlessStandardInputStopsAtTheLimit) {
  std::string temporary = testFolder();
  EpsconvRun run = runShell("TMPDIR=" + shellQuoted(temporary) + " " + epsconv() + " info - < /dev/zero");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "-: standard input holds more than 1024 MiB, the most epsconv reads from a stream\n");
  EXPECT_EQ(folderEntries(temporary), std::vector<std::string>{});
}

// The module's EPS is staged beside OUT, so a temporary folder with no
// room left does not fail a write to a roomy disk.
TEST(EpsconvStreams, EpsIsStagedBesideTheOutput) {
  std::string small = smallFileSystem(16);
  if (small.empty()) GTEST_SKIP() << "cannot mount a small file system here";
  std::string folder = testFolder();
  writeBytes(folder + "/in.pgm", pgmOf(300, 200));
  EpsconvRun run = runShell("TMPDIR=" + shellQuoted(small) + " " + epsconv() + " convert " +
                            shellQuoted(folder + "/in.pgm") + " " + shellQuoted(folder + "/out.eps"));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_GT(readBytes(folder + "/out.eps").size(), 120000u);
  EXPECT_EQ(folderEntries(folder).size(), 2u);
  EXPECT_EQ(folderEntries(small), std::vector<std::string>{});
}

}  // namespace
