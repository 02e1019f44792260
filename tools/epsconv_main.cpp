// epsconv: a command-line host for the EPS filter module. It loads the
// module from its own folder the way a host application does and converts
// between EPS and PNG/PGM/PPM, or reports what the module makes of files.
#include <cstdio>
#include <cstring>
#include <vector>

#include "toolkit/host/host.h"
#include "tools/commands.h"
#include "tools/tool_message.h"

namespace {

const char USAGE_TEXT[] =
    "Usage: epsconv convert IN OUT\n"
    "       epsconv info [--json] FILE...\n"
    "       epsconv --help\n";

const char HELP_TEXT[] =
    "\n"
    "convert IN OUT\n"
    "  The direction follows what IN holds, not its name.\n"
    "  A PNG or binary PNM image (P5 grey, P6 colour, maxval 255) is written\n"
    "  to OUT as EPS with an 8-bit grey raster. PNG input of any colour type\n"
    "  and bit depth is brought to 8 bits; alpha and tRNS transparency are\n"
    "  composited onto white; colour becomes grey by BT.601 luma when the\n"
    "  EPS is written.\n"
    "  Any other IN is read as EPS through the module and written to OUT as\n"
    "  PNG, PGM or PPM, chosen by OUT's extension (.png, .pgm, .ppm). Rows\n"
    "  are written as the module delivers them. PGM output is grey, PPM\n"
    "  output RGB, PNG output grey when the image is palette-based with an\n"
    "  all-grey palette and RGB otherwise. 24-bit rows of an EPS raster are\n"
    "  R, G, B as the file holds them; 24-bit rows of a DOS EPS preview (TIFF\n"
    "  or WMF) are B, G, R. 32-bit rows of an EPS raster are C, M, Y, K and\n"
    "  are converted to RGB; 32-bit preview rows are B, G, R plus an unused\n"
    "  byte, which is dropped.\n"
    "  OUT is written under a temporary name and renamed when complete: a\n"
    "  failed conversion leaves no partial file and leaves an existing OUT\n"
    "  untouched.\n"
    "\n"
    "info [--json] FILE...\n"
    "  One line per file: format name and code, width x height, bits per\n"
    "  pixel, image size in bytes and compression, or the reason the file is\n"
    "  not recognised. --json prints one JSON object per line instead, with\n"
    "  the fields file, ok, and either format, formatName, width, height,\n"
    "  bitsPerPixel, imageSize, compression, or result and reason.\n"
    "\n"
    "While stderr is a terminal, long loads and saves show rows done / total.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be converted or recognised,\n"
    "2 a usage error.\n";

// Prints the problem and the short usage to stderr; returns EXIT_USAGE.
int usageError(const char* problem) {
  std::fprintf(stderr, "epsconv: %s\n%sTry 'epsconv --help' for more information.\n", problem, USAGE_TEXT);
  return EXIT_USAGE;
}

// True when any argument before a "--" asks for help.
bool wantsHelp(int argc, char** argv) {
  for (int k = 1; k < argc; k++) {
    if (std::strcmp(argv[k], "--") == 0) break;
    if (std::strcmp(argv[k], "--help") == 0 || std::strcmp(argv[k], "-h") == 0) return true;
  }
  return false;
}

// Splits the arguments after the command into options and operands; a
// "--" ends the options. Returns 1, or 0 with `problem` set.
int splitArguments(int argc, char** argv, int* json, char** operands, int* operandCount, ToolMessage* problem) {
  int optionsEnded = 0;
  *json = 0;
  *operandCount = 0;
  for (int k = 2; k < argc; k++) {
    const char* argument = argv[k];
    if (!optionsEnded && std::strcmp(argument, "--") == 0) {
      optionsEnded = 1;
    } else if (!optionsEnded && std::strcmp(argument, "--json") == 0) {
      *json = 1;
    } else if (!optionsEnded && argument[0] == '-' && argument[1] != '\0') {
      toolMessageSet(problem, "unknown option '%s'", argument);
      return 0;
    } else {
      operands[(*operandCount)++] = argv[k];
    }
  }
  return 1;
}

}  // namespace

// Checks the command line completely before the module is loaded, so a
// usage error never depends on the module being present.
int main(int argc, char** argv) {
  int exitCode = EXIT_FAILED;
  HostFilter filter;
  int filterOpen = 0;
  int json = 0;
  int operandCount = 0;
  int isConvert = 0;
  std::vector<char*> operandList(size_t(argc > 0 ? argc : 1));
  char** operands = operandList.data();
  ToolMessage message;
  message.text[0] = '\0';
  std::memset(&filter, 0, sizeof(filter));
  if (wantsHelp(argc, argv)) {
    std::printf("%s%s", USAGE_TEXT, HELP_TEXT);
    exitCode = EXIT_OK;
    goto cleanup;
  }
  if (argc < 2) {
    exitCode = usageError("no command given");
    goto cleanup;
  }
  isConvert = std::strcmp(argv[1], "convert") == 0;
  if (!isConvert && std::strcmp(argv[1], "info") != 0) {
    toolMessageSet(&message, "unknown command '%s'", argv[1]);
    exitCode = usageError(message.text);
    goto cleanup;
  }
  if (!splitArguments(argc, argv, &json, operands, &operandCount, &message)) {
    exitCode = usageError(message.text);
    goto cleanup;
  }
  if (isConvert && json) {
    exitCode = usageError("--json belongs to the info command");
    goto cleanup;
  }
  if (isConvert && operandCount != 2) {
    exitCode = usageError("convert takes an input and an output file");
    goto cleanup;
  }
  if (!isConvert && operandCount < 1) {
    exitCode = usageError("info takes at least one file");
    goto cleanup;
  }
  if (!hostOpenFilter(hostDefaultModulePath(), &filter)) {
    std::fprintf(stderr, "epsconv: cannot load the EPS filter module %s\n", hostDefaultModulePath());
    exitCode = EXIT_FAILED;
    goto cleanup;
  }
  filterOpen = 1;
  if (isConvert) {
    exitCode = runConvert(&filter, operands[0], operands[1], &message);
    if (exitCode == EXIT_USAGE) exitCode = usageError(message.text);
    else if (exitCode != EXIT_OK) std::fprintf(stderr, "epsconv: %s\n", message.text);
  } else {
    exitCode = runInfo(&filter, operands, operandCount, json);
  }
cleanup:
  if (filterOpen) hostCloseFilter(&filter);
  return exitCode;
}
