// epsconv: a command-line host for the EPS filter module. It loads the
// module the way a host application does and converts between EPS and
// PNG/PGM/PPM, makes thumbnails, or reports what the module makes of files.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "interface/options_record.h"
#include "toolkit/host/host.h"
#include "tools/commands.h"
#include "tools/interrupt_cleanup.h"
#include "tools/module_location.h"
#include "tools/progress.h"
#include "tools/system_files.h"
#include "tools/tool_message.h"
#include "tools/work_folder.h"

namespace {

// Turns the command line into a CommandLine, copies it into a ToolSettings, opens the filter
// module and hands control to one command. main passes the system's words to runEpsconv, which
// answers --help and --version first, then names the command, lets splitArguments sort the
// remaining words into options and operands, and has checkCommandLine refuse combinations that do
// not fit. The module is opened only after these checks and the test of the output folder;
// runCommand then calls the command's function. Errors travel as text in a ToolMessage and as an
// exit code, and runEpsconv's failures leave through its cleanup label.
const char USAGE_TEXT[] =
    "Usage: epsconv convert [-q] [--to FORMAT] [--max-pixels N] [EPS OPTIONS] IN OUT\n"
    "       epsconv convert -o DIR [-q] [--to FORMAT] [--max-pixels N] [EPS OPTIONS] IN...\n"
    "       epsconv thumbnail [-q] [-s SIZE] [--max-pixels N] IN OUT\n"
    "       epsconv info [--json] FILE...\n"
    "       epsconv --help | --version\n";

// Printed straight after USAGE_TEXT, which is why it opens with a blank line. Its limits and
// defaults are plain text: a change to THUMBNAIL_SIZE_LIMIT, THUMBNAIL_DEFAULT_SIZE or
// THUMBNAIL_PIXEL_LIMIT has to be repeated here by hand.
const char HELP_TEXT[] =
    "\n"
    "What is read, and what runs\n"
    "  EPS is read through the EPS filter module, by one of its readers:\n"
    "  the text scan (a hexadecimal image or colorimage raster, read as text),\n"
    "  the PostScript evaluator (any other PostScript program whose page is\n"
    "  one raster image, its data from the file itself or through the\n"
    "  ASCIIHexDecode, ASCII85Decode, RunLengthDecode, SubFileDecode,\n"
    "  LZWDecode, FlateDecode, DCTDecode and CCITTFaxDecode filters), the TIFF\n"
    "  or WMF preview of a DOS EPS file, and the EPSI preview of a plain file.\n"
    "  The evaluator runs the file's PostScript program, with no access to\n"
    "  anything but the file itself and within budgets of work and memory\n"
    "  set by the file's size; nothing else is ever run.\n"
    "\n"
    "convert IN OUT\n"
    "  The direction follows what IN holds, not its name.\n"
    "  A PNG or binary PNM image (P5 grey, P6 colour, maxval 255) is written\n"
    "  to OUT as EPS with an 8-bit grey raster; OUT must then end in .eps,\n"
    "  .epsf, .epsi or .ps. PNG input of any colour type and bit depth is\n"
    "  brought to 8 bits; alpha and tRNS transparency are composited onto\n"
    "  white; colour becomes grey by BT.601 luma when the EPS is written.\n"
    "  Any other IN is read as EPS through the module and written to OUT as\n"
    "  PNG, PGM or PPM, chosen by --to or by OUT's extension (.png, .pgm,\n"
    "  .ppm). Rows are written as the module delivers them. PGM output is\n"
    "  grey, PPM output RGB, PNG output grey when the image is palette-based\n"
    "  with an all-grey palette and RGB otherwise. 24-bit rows of an EPS\n"
    "  raster are R, G, B as the file holds them; 24-bit rows of a DOS EPS\n"
    "  preview (TIFF or WMF) are B, G, R. 32-bit rows of an EPS raster are\n"
    "  C, M, Y, K and are converted to RGB; 32-bit preview rows are B, G, R\n"
    "  plus an unused byte, which is dropped.\n"
    "  IN '-' reads standard input; OUT '-' (or /dev/stdout) writes standard\n"
    "  output, in the format --to names (EPS for an image input). Standard\n"
    "  input, a FIFO or a device as IN is read once, to its end, and at most\n"
    "  1 GiB of it: a longer stream is refused as soon as it passes 1 GiB.\n"
    "\n"
    "convert -o DIR IN...\n"
    "  Converts each IN into DIR, which must exist, named after IN with the\n"
    "  extension of the output format: .eps for images, else --to's (png by\n"
    "  default). Prints one line per file, goes on past a file that fails,\n"
    "  and exits with 1 when any failed. Two inputs that would give the same\n"
    "  output name: the second is skipped as a failure.\n"
    "\n"
    "  --to FORMAT      png, pgm, ppm or eps.\n"
    "  EPS options (when an image is written as EPS):\n"
    "  --dpi N          the raster's resolution, 1 to 9600 dots per inch: the\n"
    "                   page is width * 72 / N points wide (default: 1.25\n"
    "                   points a pixel, 57.6 dpi).\n"
    "  --colour         write the colours (a 24-bit colorimage raster) instead\n"
    "                   of 8-bit grey; also --color.\n"
    "  --compress KIND  none (hexadecimal, the default), rle (RunLengthDecode)\n"
    "                   or flate (FlateDecode), the last two under\n"
    "                   ASCII85Decode, as LanguageLevel 2 readers take them.\n"
    "  --max-pixels N   refuse PNG and PNM images of more than N pixels before\n"
    "                   decoding them (default 100000000). Images whose EPS\n"
    "                   would reach 2 GiB are refused whatever N is.\n"
    "\n"
    "thumbnail [-s SIZE] IN OUT\n"
    "  Writes OUT as a PNG thumbnail of IN (EPS, PNG or PNM; '-' for standard\n"
    "  input or output): the image the module reads, reduced by area\n"
    "  averaging to fit SIZE x SIZE pixels with its aspect kept (SIZE 1 to\n"
    "  4096, default 256; a smaller image keeps its size). The PNG carries\n"
    "  the freedesktop thumbnail text chunks Thumb::URI, Thumb::MTime,\n"
    "  Thumb::Size (for a named IN), Thumb::Image::Width, Thumb::Image::Height\n"
    "  and Software. OUT is written in place: the file itself is cut to no\n"
    "  bytes and written, so a desktop that created it and keeps it open\n"
    "  reads the thumbnail through its own descriptor (OUT may therefore not\n"
    "  be IN itself). An input that cannot be read gives exit status 1 and\n"
    "  an empty OUT (none, when this run would have created it), so a\n"
    "  desktop falls back to its own icon.\n"
    "\n"
    "  -s SIZE          the box the thumbnail fits in.\n"
    "  --max-pixels N   refuse a source image of more than N pixels, from any\n"
    "                   reader, before it is read (default 100000000).\n"
    "\n"
    "info [--json] FILE...\n"
    "  One line per file: format name and code, width x height, bits per\n"
    "  pixel, image size in bytes and compression, or the reason the file is\n"
    "  not recognised or cannot be opened. FILE '-' is standard input. A\n"
    "  name with a control character or a byte that is not UTF-8 (or one\n"
    "  that starts with a quote) is shown as the JSON string --json writes.\n"
    "  --json prints one JSON object per line instead, with the fields\n"
    "  \"file\" (the name as given), \"ok\" (true or false); when ok, \"format\"\n"
    "  (16 EPS raster, 63 DOS EPS TIFF preview, 64 DOS EPS WMF preview),\n"
    "  \"formatName\", \"width\", \"height\", \"bitsPerPixel\", \"imageSize\" (bytes of\n"
    "  the image's rows), \"compression\" (the module's text) and \"reader\"\n"
    "  (text scan, PostScript evaluator, TIFF preview, WMF preview or EPSI\n"
    "  preview); else \"result\" (the module's result code) and \"reason\".\n"
    "  Result codes: 0 not recognised, -1 not enough memory, -5 write\n"
    "  failed, -7 read failed, -9 not an EPS image this tool can read, -10\n"
    "  cannot be opened, -14 cannot be created, -27 bits per pixel the\n"
    "  writer does not take, -100 a row the host could not take, -101 an\n"
    "  entry point the module lacks.\n"
    "\n"
    "  --json           JSON lines instead of sentences.\n"
    "\n"
    "Output files\n"
    "  OUT is written under a new temporary name beside it, through the\n"
    "  descriptor that created it, and renamed onto OUT when complete: a\n"
    "  failed conversion leaves no partial file and leaves an existing OUT\n"
    "  untouched. An EPS output is first written by the EPS module into a\n"
    "  private folder made beside OUT and renamed onto OUT. An existing OUT\n"
    "  keeps its permission bits. When OUT is a symbolic link, the file it\n"
    "  points to is replaced and the link kept, as cp does; a link to a\n"
    "  missing file or to a folder is refused. An OUT that exists and is not\n"
    "  a regular file (a FIFO, a device) is written into, never replaced;\n"
    "  its name need not end in the format's extension. Stopped by Ctrl-C,\n"
    "  SIGTERM, SIGHUP or a reader that closed the pipe, epsconv removes its\n"
    "  temporary files and folders before it ends.\n"
    "\n"
    "While stderr is a terminal, long loads and saves show rows done / total\n"
    "(and, for several files, which file).\n"
    "\n"
    "  -q, --quiet      no progress and no line per converted file: errors only.\n"
    "  -h, --help       this text.\n"
    "  --version        the version of epsconv.\n"
    "\n"
    "Exit status: 0 success, 1 a file could not be converted or recognised,\n"
    "2 a usage error.\n";

// Set from argv[1] before the options are parsed. COMMAND_CONVERT is 0, the value a zeroed
// CommandLine already holds, but it is no default: runEpsconv refuses a missing or unknown
// command.
enum Command {
  COMMAND_CONVERT,
  COMMAND_THUMBNAIL,
  COMMAND_INFO,
};

// The parsed command line.
struct CommandLine {
  Command command;
  int json;
  // Null unless -o was given; for convert, a non-null value is what selects the many-inputs form
  // with its own operand rules.
  const char* outputFolder;  // -o
  int32_t thumbnailSize;     // -s
  TargetFormat target;       // --to
  // Holds DEFAULT_PIXEL_LIMIT when the option is absent, so the value alone cannot tell whether
  // the user chose it; optionSeen[SEEN_PIXEL_LIMIT] does.
  int64_t pixelLimit;        // --max-pixels
  int quiet;                 // -q
  // 0 when absent, which ToolSettings takes as the writer's own resolution.
  int32_t dpi;               // --dpi
  int32_t colour;            // --colour
  int32_t compression;       // --compress
  // One slot for each OptionSeen name: a seventh name needs a longer array, or its flag would be
  // written past the end.
  int optionSeen[6];         // which options were given, by OptionSeen
  // Points at the vector runEpsconv owns; its entries are argv's own pointers, not copies, in the
  // order given and without the program name and the command.
  char** operands;
  int operandCount;
};

// Indexes into optionSeen, grouped by the commands that take the option: --dpi, --colour and
// --compress share one flag because they are refused together. -q has no flag, so every command
// accepts it.
enum OptionSeen {
  SEEN_JSON,
  SEEN_FOLDER,
  SEEN_SIZE,
  SEEN_CONVERT_OPTION,
  SEEN_PIXEL_LIMIT,
  SEEN_EPS_OPTION,
};

// Prints the problem and the short usage to stderr; returns EXIT_USAGE.
int usageError(const char* problem) {
  // USAGE_TEXT ends in a newline, so the closing hint starts on a line of its own.
  std::fprintf(stderr, "epsconv: %s\n%sTry 'epsconv --help' for more information.\n", problem, USAGE_TEXT);
  return EXIT_USAGE;
}

// True when any argument before a "--" is `longName` or `shortName`.
bool asksFor(int argc, char** argv, const char* longName, const char* shortName) {
  // Starts at 1, not 2, so that `epsconv --help` works with no command as well as `epsconv convert
  // --help`. After a "--" the same word is an operand, which lets a file have that name.
  for (int k = 1; k < argc; k++) {
    if (std::strcmp(argv[k], "--") == 0) break;
    // A null `shortName` means the option has no short form; it must be tested before strcmp,
    // which cannot take null.
    if (std::strcmp(argv[k], longName) == 0 || (shortName != nullptr && std::strcmp(argv[k], shortName) == 0))
      return true;
  }
  return false;
}

// A decimal number from `low` to `high`, digits only. Returns 1 with
// `value` set.
int parseNumber(const char* text, int64_t low, int64_t high, int64_t* value) {
  int64_t number = 0;
  // Null is what optionValue returns for a missing value, so callers pass its result on without a
  // test. An empty text, as from "--dpi=", fails here too.
  if (text == nullptr || text[0] == '\0') return 0;
  for (const char* p = text; *p != '\0'; p++) {
    // Signs, spaces and decimal points fail here, so "-5", "+5" and "1.5" are all refused. Leading
    // zeros pass: "007" gives 7.
    if (*p < '0' || *p > '9') return 0;
    number = number * 10 + (*p - '0');
    // Tested after each digit, so a long text is given up as soon as it passes the limit. With
    // `high` 4096, "50000" goes 5, 50, 500, 5000 and stops there, its last digit unread.
    if (number > high) return 0;
  }
  // Can only be tested once all digits are in, since a number starts small: with `low` 10, "42" is
  // 4 after its first digit. `value` is left untouched on failure.
  if (number < low) return 0;
  *value = number;
  return 1;
}

// Returns 0 for a null or unknown name and leaves `target` as it was. The comparison is exact, so
// "PNG" is refused.
int parseTarget(const char* text, TargetFormat* target) {
  if (text == nullptr) return 0;
  if (std::strcmp(text, "png") == 0) *target = TARGET_PNG;
  else if (std::strcmp(text, "pgm") == 0) *target = TARGET_PGM;
  else if (std::strcmp(text, "ppm") == 0) *target = TARGET_PPM;
  else if (std::strcmp(text, "eps") == 0) *target = TARGET_EPS;
  else return 0;
  return 1;
}

// The value of an option given as "--name=value" or as "--name value";
// null when it is missing. Moves `index` past a separate value.
const char* optionValue(int argc, char** argv, int* index, const char* name) {
  const char* argument = argv[*index];
  size_t length = std::strlen(name);
  // Needs an argument that begins with `name`, as the callers have checked; the character after it
  // is then '=' or the end. "--to=png" gives "png", and "--to=" gives an empty text rather than
  // null, which the callers refuse.
  if (argument[length] == '=') return argument + length + 1;
  // The option was the last word, so there is nothing to take as its value.
  if (*index + 1 >= argc) return nullptr;
  *index += 1;
  // The next word is taken whatever it looks like, even one that starts with '-'. As `index` is
  // the caller's loop counter, its next step goes past the value, which is therefore not read
  // again as an operand.
  return argv[*index];
}

// True when `argument` is the option `name`, alone or as "name=value".
bool isOption(const char* argument, const char* name) {
  size_t length = std::strlen(name);
  // The character after the name decides: "--to" and "--to=png" match "--to", but "--tone" does
  // not, its next character being 'n'. It is read only once the prefix has matched, so a shorter
  // argument is not read past its end.
  return std::strncmp(argument, name, length) == 0 && (argument[length] == '\0' || argument[length] == '=');
}

// Splits the arguments after the command into options and operands; a
// "--" ends the options. Returns 1, or 0 with `problem` set.
int splitArguments(int argc, char** argv, CommandLine* line, ToolMessage* problem) {
  int optionsEnded = 0;
  int64_t number = 0;
  // Starts after the program name and the command. An option may stand before, between or after
  // the operands, and one given twice keeps its last value.
  for (int k = 2; k < argc; k++) {
    const char* argument = argv[k];
    const char* value = nullptr;
    // A lone "-" is an operand, as it names a standard stream, and so is an empty word. Once "--"
    // has been seen everything is an operand, including a second "--".
    if (optionsEnded || argument[0] != '-' || argument[1] == '\0') {
      // Needs no bounds test: `operands` has room for argc entries and the loop adds at most argc
      // - 2.
      line->operands[line->operandCount++] = argv[k];
    } else if (std::strcmp(argument, "--") == 0) {
      optionsEnded = 1;
    } else if (std::strcmp(argument, "-q") == 0 || std::strcmp(argument, "--quiet") == 0) {
      line->quiet = 1;
    } else if (std::strcmp(argument, "--json") == 0) {
      line->json = 1;
      line->optionSeen[SEEN_JSON] = 1;
    } else if (std::strcmp(argument, "-o") == 0) {
      // The caller's branch matches "-o" exactly, so the value is always the next word here;
      // "-o=DIR" falls through to the unknown options.
      value = optionValue(argc, argv, &k, "-o");
      // An empty folder name is refused because output names are built as folder, "/" and file
      // name, and would then point at the root folder.
      if (value == nullptr || value[0] == '\0') {
        toolMessageSet(problem, "-o needs an output folder");
        return 0;
      }
      line->outputFolder = value;
      line->optionSeen[SEEN_FOLDER] = 1;
    } else if (std::strcmp(argument, "-s") == 0) {
      value = optionValue(argc, argv, &k, "-s");
      if (!parseNumber(value, 1, THUMBNAIL_SIZE_LIMIT, &number)) {
        // `value` is null when -s is the last word, and a null must not reach %s.
        toolMessageSet(problem, "-s needs a size from 1 to %d, not '%s'", int(THUMBNAIL_SIZE_LIMIT),
                       value != nullptr ? value : "");
        return 0;
      }
      // The conversion loses nothing, since parseNumber has already held the number between 1 and
      // THUMBNAIL_SIZE_LIMIT.
      line->thumbnailSize = int32_t(number);
      line->optionSeen[SEEN_SIZE] = 1;
    } else if (isOption(argument, "--to")) {
      value = optionValue(argc, argv, &k, "--to");
      if (!parseTarget(value, &line->target)) {
        toolMessageSet(problem, "--to needs png, pgm, ppm or eps, not '%s'", value != nullptr ? value : "");
        return 0;
      }
      line->optionSeen[SEEN_CONVERT_OPTION] = 1;
    } else if (isOption(argument, "--dpi")) {
      value = optionValue(argc, argv, &k, "--dpi");
      if (!parseNumber(value, OPTIONS_DPI_MIN, OPTIONS_DPI_MAX, &number)) {
        toolMessageSet(problem, "--dpi needs a resolution from %d to %d, not '%s'", int(OPTIONS_DPI_MIN),
                       int(OPTIONS_DPI_MAX), value != nullptr ? value : "");
        return 0;
      }
      line->dpi = int32_t(number);
      line->optionSeen[SEEN_EPS_OPTION] = 1;
    } else if (std::strcmp(argument, "--colour") == 0 || std::strcmp(argument, "--color") == 0) {
      // Takes no value and is matched whole, so "--colour=1" is reported as an unknown option.
      line->colour = 1;
      line->optionSeen[SEEN_EPS_OPTION] = 1;
    } else if (isOption(argument, "--compress")) {
      value = optionValue(argc, argv, &k, "--compress");
      // Each name is tested for null first because the value may be missing; a missing value then
      // ends in the same message as an unknown one.
      if (value != nullptr && std::strcmp(value, "none") == 0) line->compression = OPTIONS_COMPRESSION_HEX;
      else if (value != nullptr && std::strcmp(value, "rle") == 0) line->compression = OPTIONS_COMPRESSION_RUNLENGTH;
      else if (value != nullptr && std::strcmp(value, "flate") == 0) line->compression = OPTIONS_COMPRESSION_FLATE;
      else {
        toolMessageSet(problem, "--compress needs none, rle or flate, not '%s'", value != nullptr ? value : "");
        return 0;
      }
      line->optionSeen[SEEN_EPS_OPTION] = 1;
    } else if (isOption(argument, "--max-pixels")) {
      value = optionValue(argc, argv, &k, "--max-pixels");
      if (!parseNumber(value, 1, INT64_MAX / 10, &number)) {
        toolMessageSet(problem, "--max-pixels needs a number of pixels, not '%s'", value != nullptr ? value : "");
        return 0;
      }
      line->pixelLimit = number;
      // Kept apart from the value so that runEpsconv can tell a limit the user typed from the
      // default, which differs for thumbnails.
      line->optionSeen[SEEN_PIXEL_LIMIT] = 1;
    } else {
      // Also reached by a short option joined to its value, such as "-s128".
      toolMessageSet(problem, "unknown option '%s'", argument);
      return 0;
    }
  }
  return 1;
}

// The checks of the command line that need no file. Returns 1, or 0 with
// `problem` set.
int checkCommandLine(const CommandLine* line, ToolMessage* problem) {
  const char* name = line->command == COMMAND_CONVERT ? "convert" : line->command == COMMAND_THUMBNAIL ? "thumbnail" : "info";
  // The tests go by the flags and not by the values, since an option may be given its default:
  // `convert -s 256 IN OUT` is still refused.
  if (line->optionSeen[SEEN_JSON] && line->command != COMMAND_INFO) {
    toolMessageSet(problem, "--json belongs to the info command");
    return 0;
  }
  if (line->optionSeen[SEEN_FOLDER] && line->command != COMMAND_CONVERT) {
    toolMessageSet(problem, "-o belongs to the convert command");
    return 0;
  }
  if (line->optionSeen[SEEN_SIZE] && line->command != COMMAND_THUMBNAIL) {
    toolMessageSet(problem, "-s belongs to the thumbnail command");
    return 0;
  }
  if (line->optionSeen[SEEN_CONVERT_OPTION] && line->command != COMMAND_CONVERT) {
    toolMessageSet(problem, "--to belongs to the convert command");
    return 0;
  }
  // Only the command is checked. Whether the output will be an EPS at all depends on the input's
  // content, which is not read until the command runs.
  if (line->optionSeen[SEEN_EPS_OPTION] && line->command != COMMAND_CONVERT) {
    toolMessageSet(problem, "--dpi, --colour and --compress belong to the convert command");
    return 0;
  }
  if (line->optionSeen[SEEN_PIXEL_LIMIT] && line->command == COMMAND_INFO) {
    toolMessageSet(problem, "--max-pixels belongs to the convert and thumbnail commands");
    return 0;
  }
  // The folder form takes any number of inputs above zero, so it is settled here and returns
  // before the two-operand rule below.
  if (line->command == COMMAND_CONVERT && line->outputFolder != nullptr) {
    if (line->operandCount < 1) {
      toolMessageSet(problem, "convert -o DIR takes at least one input file");
      return 0;
    }
    for (int k = 0; k < line->operandCount; k++) {
      // Each output is named after its input, and "-" offers no name. A "-" placed after "--" is
      // refused as well, because the operands no longer show how they were given.
      if (std::strcmp(line->operands[k], "-") == 0) {
        toolMessageSet(problem, "standard input has no name to convert into a folder: convert it with an OUT name");
        return 0;
      }
    }
    return 1;
  }
  // Exactly two: a forgotten OUT and a surplus IN are both usage errors, and several inputs need
  // -o.
  if (line->command != COMMAND_INFO && line->operandCount != 2) {
    toolMessageSet(problem, "%s takes an input and an output file", name);
    return 0;
  }
  if (line->command == COMMAND_INFO && line->operandCount < 1) {
    toolMessageSet(problem, "info takes at least one file");
    return 0;
  }
  return 1;
}

// Runs the parsed command with the module loaded.
int runCommand(const CommandLine* line, const ToolSettings* settings) {
  int exitCode = EXIT_FAILED;
  ToolMessage message;
  message.text[0] = '\0';
  // runInfo and runConvertMany take no ToolMessage, so their exit code is returned as it is and
  // nothing is printed for them here. The other two commands leave their sentence in `message` for
  // the lines below.
  if (line->command == COMMAND_INFO) return runInfo(settings, line->operands, line->operandCount, line->json);
  if (line->command == COMMAND_CONVERT && line->outputFolder != nullptr)
    return runConvertMany(settings, line->outputFolder, line->operands, line->operandCount);
  if (line->command == COMMAND_CONVERT)
    exitCode = runConvert(settings, line->operands[0], line->operands[1], &message);
  else
    exitCode = runThumbnail(settings, line->thumbnailSize, line->operands[0], line->operands[1], &message);
  // A usage error can still arise after the checks, because convert learns its direction from the
  // input's content: `--to eps` with an EPS input is one. It gets the short usage like any other,
  // whereas a plain failure prints only its sentence.
  if (exitCode == EXIT_USAGE) exitCode = usageError(message.text);
  else if (exitCode != EXIT_OK) std::fprintf(stderr, "epsconv: %s\n", message.text);
  return exitCode;
}

// Checks the command line completely before the module is loaded, so a
// usage error never depends on the module being present.
int runEpsconv(int argc, char** argv) {
  // The result of a jump to cleanup that sets no code of its own.
  int exitCode = EXIT_FAILED;
  HostFilter filter;
  // Tells cleanup whether the module was opened, as most early exits come before that.
  int filterOpen = 0;
  // At least one entry, even for an argc of 0. It is declared up here with the other locals
  // because C++ does not let a goto jump forward over an initialisation.
  std::vector<char*> operandList(size_t(argc > 0 ? argc : 1));
  CommandLine line;
  ToolSettings settings;
  WorkFolder* work = static_cast<WorkFolder*>(std::malloc(sizeof(WorkFolder)));
  ToolMessage message;
  message.text[0] = '\0';
  std::memset(&filter, 0, sizeof(filter));
  // Makes "not given" the starting state of every option: flags 0, no folder, dpi 0. This relies
  // on CommandLine holding only plain members; one with a constructor, such as std::string, would
  // be corrupted. Defaults other than zero must be set after this line.
  std::memset(&line, 0, sizeof(line));
  line.operands = operandList.data();
  line.thumbnailSize = THUMBNAIL_DEFAULT_SIZE;
  line.target = TARGET_UNSET;
  line.pixelLimit = DEFAULT_PIXEL_LIMIT;
  // Asked before anything else is looked at, so help wins over errors elsewhere: `epsconv nonsense
  // --help` prints it and returns EXIT_OK.
  if (asksFor(argc, argv, "--help", "-h")) {
    std::printf("%s%s", USAGE_TEXT, HELP_TEXT);
    exitCode = EXIT_OK;
    goto cleanup;
  }
  if (asksFor(argc, argv, "--version", nullptr)) {
    std::printf("epsconv %s\n", EPSCONV_VERSION);
    exitCode = EXIT_OK;
    goto cleanup;
  }
  if (work == nullptr) {
    std::fprintf(stderr, "epsconv: not enough memory\n");
    goto cleanup;
  }
  workFolderInit(work);
  interruptCleanupInstall();
  if (argc < 2) {
    exitCode = usageError("no command given");
    goto cleanup;
  }
  if (std::strcmp(argv[1], "convert") == 0) line.command = COMMAND_CONVERT;
  else if (std::strcmp(argv[1], "thumbnail") == 0) line.command = COMMAND_THUMBNAIL;
  else if (std::strcmp(argv[1], "info") == 0) line.command = COMMAND_INFO;
  else {
    toolMessageSet(&message, "unknown command '%s'", argv[1]);
    exitCode = usageError(message.text);
    goto cleanup;
  }
  // The second check runs only if the first succeeded, so it sees a fully parsed line, and
  // `message` holds the sentence of whichever failed.
  if (!splitArguments(argc, argv, &line, &message) || !checkCommandLine(&line, &message)) {
    exitCode = usageError(message.text);
    goto cleanup;
  }
  // Reported once here instead of once per input. It counts as a failure and not as a usage error,
  // so the usage text is not printed.
  if (line.outputFolder != nullptr && !systemIsFolder(line.outputFolder)) {
    std::fprintf(stderr, "epsconv: %s: the output folder does not exist\n", line.outputFolder);
    exitCode = EXIT_FAILED;
    goto cleanup;
  }
  if (!hostOpenFilter(epsModulePath(), &filter)) {
    std::fprintf(stderr, "epsconv: cannot load the EPS filter module %s\n", epsModulePath());
    exitCode = EXIT_FAILED;
    goto cleanup;
  }
  // Set only after a successful open, so that cleanup does not close a module that was never
  // loaded.
  filterOpen = 1;
  // The settings hold pointers to this function's `filter` and `work`, so they are valid only
  // until cleanup.
  settings.filter = &filter;
  settings.target = line.target;
  settings.pixelLimit = line.pixelLimit;
  // Replaces the general default by the thumbnail's own, but only when the user gave no limit:
  // `thumbnail --max-pixels 500000000` keeps 500000000.
  if (line.command == COMMAND_THUMBNAIL && !line.optionSeen[SEEN_PIXEL_LIMIT]) settings.pixelLimit = THUMBNAIL_PIXEL_LIMIT;
  settings.quiet = line.quiet;
  settings.work = work;
  settings.dpi = line.dpi;
  settings.colour = line.colour;
  settings.compression = line.compression;
  // The progress display keeps its own quiet state; settings.quiet, set above, covers the
  // commands' success lines.
  progressSetQuiet(line.quiet);
  exitCode = runCommand(&line, &settings);
cleanup:
  if (work != nullptr) workFolderRemove(work);
  std::free(work);
  // Comes after the command has returned, since the commands call the module through
  // settings.filter.
  if (filterOpen) hostCloseFilter(&filter);
  return exitCode;
}

}  // namespace

// The arguments are taken as the system gives them in full (UTF-8, and on
// Windows with patterns expanded), then run.
int main(int argc, char** argv) {
  // Must outlive the call below: runEpsconv stores pointers from it as operands and does not copy
  // the words.
  CommandArguments arguments;
  systemCommandArguments(argc, argv, &arguments);
  // The count is taken from the expanded words and not from argc, because one pattern on Windows
  // may have become several file names.
  return runEpsconv(int(arguments.words.size()), arguments.pointers.data());
}
