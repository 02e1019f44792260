// The subprocess runner on Windows: CreateProcessW with standard input from
// NUL and standard output and error in files, read back after exit. The
// arguments are UTF-8 (a string that is not is read in the ANSI code page),
// so names outside the ANSI code page reach the child as they are.
#include <windows.h>

#include <string>
#include <vector>

#include "tests/support/test_files.h"
#include "tests/tools/epsconv_run.h"

namespace {

// One argument quoted the way the C runtime splits a command line:
// backslashes are literal unless they precede a quote.
std::string quoteArgument(const std::string& argument) {
  std::string quoted = "\"";
  size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      backslashes++;
      continue;
    }
    if (c == '"') quoted.append(backslashes * 2 + 1, '\\');
    else quoted.append(backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  quoted.append(backslashes * 2, '\\');
  quoted.push_back('"');
  return quoted;
}

// A file the child inherits as a standard handle.
HANDLE inheritableFile(const std::string& path, bool forWriting) {
  SECURITY_ATTRIBUTES security = {sizeof(security), nullptr, TRUE};
  return CreateFileA(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     &security, forWriting ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// `text` as wide characters: UTF-8, else the ANSI code page.
std::wstring wideText(const std::string& text) {
  int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.c_str(), -1, nullptr, 0);
  UINT codePage = length > 0 ? CP_UTF8 : CP_ACP;
  DWORD flags = length > 0 ? MB_ERR_INVALID_CHARS : 0;
  length = MultiByteToWideChar(codePage, flags, text.c_str(), -1, nullptr, 0);
  std::wstring wide(size_t(length > 0 ? length : 1), L'\0');
  if (length > 0) MultiByteToWideChar(codePage, flags, text.c_str(), -1, &wide[0], length);
  wide.resize(wcslen(wide.c_str()));
  return wide;
}

}  // namespace

std::string besideTestBinary(const std::string& fileName) {
  char executable[4096];
  DWORD length = GetModuleFileNameA(nullptr, executable, sizeof(executable));
  if (length == 0 || length >= sizeof(executable)) return fileName;
  std::string folder(executable, length);
  return folder.substr(0, folder.find_last_of("\\/") + 1) + fileName;
}

// Windows loads a DLL from the executable's folder: copies stand in for
// the links the POSIX side makes.
std::string epsconvWithFakeModule(const std::string& folder) {
  std::string copy = folder + "/epsconv" EXECUTABLE_SUFFIX;
  writeBytes(copy, readBytes(besideTestBinary("epsconv" EXECUTABLE_SUFFIX)));
  writeBytes(folder + "/KVXKERNL.DLL", readBytes(besideTestBinary("KVXKERNL.DLL")));
  writeBytes(folder + "/KVXEPSFM.DLL", readBytes(besideTestBinary("FAKEEPSFM.DLL")));
  return copy;
}

EpsconvRun runEpsconv(const std::vector<std::string>& arguments, const std::string& executable) {
  EpsconvRun run = {-1, "", ""};
  std::string program = executable.empty() ? besideTestBinary("epsconv.exe") : executable;
  std::string folder = testFolder();
  std::string outPath = folder + "/stdout", errPath = folder + "/stderr";
  std::string commandLine = quoteArgument(program);
  for (const std::string& argument : arguments) commandLine += " " + quoteArgument(argument);
  std::wstring commandText = wideText(commandLine);
  STARTUPINFOW startup = {};
  PROCESS_INFORMATION process = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = inheritableFile("NUL", false);
  startup.hStdOutput = inheritableFile(outPath, true);
  startup.hStdError = inheritableFile(errPath, true);
  if (CreateProcessW(wideText(program).c_str(), &commandText[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                     &startup, &process)) {
    DWORD exitCode = 0;
    WaitForSingleObject(process.hProcess, INFINITE);
    if (GetExitCodeProcess(process.hProcess, &exitCode)) run.exitCode = int(exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError})
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  run.out = readBytes(outPath);
  run.err = readBytes(errPath);
  return run;
}
