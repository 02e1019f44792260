// Ghostscript is started directly (fork and exec, no shell), with its
// standard input closed off and its output sent to a log file.
#include "tests/renderer/ghostscript.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

bool ghostscriptAvailable() {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    std::string folder = folders.substr(start, end - start);
    if (folder.empty()) folder = ".";
    if (access((folder + "/gs").c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool renderWithGhostscript(const std::string& epsPath, const std::string& outputPath, const std::string& resolution,
                           const std::string& logPath) {
  std::vector<std::string> arguments = {"gs",
                                        "-q",
                                        "-dSAFER",
                                        "-dBATCH",
                                        "-dNOPAUSE",
                                        "-dEPSCrop",
                                        "-sDEVICE=ppmraw",
                                        "-r" + resolution,
                                        "-sOutputFile=" + outputPath,
                                        epsPath};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(&argument[0]);
  argv.push_back(nullptr);
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    int input = open("/dev/null", O_RDONLY);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (input >= 0) dup2(input, 0);
    if (log >= 0) {
      dup2(log, 1);
      dup2(log, 2);
    }
    execvp("gs", argv.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
