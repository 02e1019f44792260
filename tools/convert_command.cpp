// `epsconv convert`: picks the direction from the input's first bytes, the
// output format from --to or OUT's name, and converts one file or several.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tools/commands.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/system_files.h"

namespace {

const char* const EPS_EXTENSIONS[] = {".eps", ".epsf", ".epsi", ".ps"};

const char* targetName(TargetFormat target) {
  switch (target) {
    case TARGET_PNG: return "png";
    case TARGET_PGM: return "pgm";
    case TARGET_PPM: return "ppm";
    case TARGET_EPS: return "eps";
    default: return "";
  }
}

OutputKind outputKindOfTarget(TargetFormat target) {
  if (target == TARGET_PGM) return OUTPUT_PGM;
  if (target == TARGET_PPM) return OUTPUT_PPM;
  return OUTPUT_PNG;
}

const char* outputKindExtension(OutputKind kind) {
  if (kind == OUTPUT_PGM) return "pgm";
  if (kind == OUTPUT_PPM) return "ppm";
  return "png";
}

// How one input is converted: to EPS, or to an image of `kind`.
struct Conversion {
  int toEps;
  OutputKind kind;
};

// Decides the conversion from the input's kind, --to and OUT's name (null
// when the name is still to be made from the input's). Returns EXIT_OK,
// or EXIT_USAGE with `message` set: an image is only ever written as EPS,
// under an EPS name, and an EPS input needs an image format.
int chooseConversion(const ToolSettings* settings, InputKind inputKind, const char* shownInput,
                     const char* outputPath, Conversion* conversion, ToolMessage* message) {
  OutputKind named = OUTPUT_PNG;
  // Standard output, a FIFO or a device: its name need not say the format.
  int toStandard = outputPath != nullptr && outputIsStandard(outputPath);
  int toStream = toStandard || (outputPath != nullptr && outputIsSpecial(outputPath));
  int namesImage = outputPath != nullptr && !toStandard && outputKindFromName(outputPath, &named);
  conversion->toEps = inputKind != INPUT_OTHER;
  conversion->kind = OUTPUT_PNG;
  if (conversion->toEps) {
    if (settings->target != TARGET_UNSET && settings->target != TARGET_EPS) {
      toolMessageSet(message, "%s is a PNG or PNM image, so the output is EPS: --to %s cannot be written from it",
                     shownInput, targetName(settings->target));
      return EXIT_USAGE;
    }
    if (outputPath != nullptr && !toStream && !namesEpsFile(outputPath)) {
      toolMessageSet(message, "%s is a PNG or PNM image, so the output is EPS: name it .eps, .epsf, .epsi or .ps, not %s",
                     shownInput, outputPath);
      return EXIT_USAGE;
    }
    return EXIT_OK;
  }
  if (settings->target == TARGET_EPS) {
    toolMessageSet(message, "%s is read as EPS, so it is written as PNG, PGM or PPM: --to eps does not apply",
                   shownInput);
    return EXIT_USAGE;
  }
  if (settings->target != TARGET_UNSET) {
    conversion->kind = outputKindOfTarget(settings->target);
    if ((namesImage && named != conversion->kind) || (outputPath != nullptr && namesEpsFile(outputPath))) {
      toolMessageSet(message, "--to %s does not fit the output name %s", targetName(settings->target), outputPath);
      return EXIT_USAGE;
    }
    return EXIT_OK;
  }
  if (outputPath == nullptr) return EXIT_OK;
  if (toStream && !namesImage) {
    toolMessageSet(message, "writing %s to %s needs --to png, pgm or ppm", shownInput,
                   toStandard ? "standard output" : outputPath);
    return EXIT_USAGE;
  }
  if (!namesImage) {
    toolMessageSet(message, "cannot tell the output format from %s: name it .png, .pgm or .ppm, or give --to",
                   outputPath);
    return EXIT_USAGE;
  }
  conversion->kind = named;
  return EXIT_OK;
}

// Runs the chosen conversion.
int convertAs(const ToolSettings* settings, const char* path, const char* shown, InputKind kind,
              const Conversion* conversion, const char* outputPath, ToolMessage* message) {
  if (conversion->toEps) return convertImageToEps(settings, path, shown, kind, outputPath, message);
  return convertEpsToImage(settings, path, shown, outputPath, conversion->kind, message);
}

// The input's file name without its folder and last extension; a name
// that is all extension (".eps") is kept whole.
std::string stemOf(const char* path) {
  std::string name = path;
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// One input of `convert -o DIR`: the output name comes from the input's
// and the conversion. A second input that would write the same output is
// refused, so no file of the run silently replaces another.
int convertIntoFolder(const ToolSettings* settings, const char* folder, const char* input,
                      std::vector<std::string>* written, std::string* outputName, ToolMessage* message) {
  InputKind kind = INPUT_OTHER;
  Conversion conversion;
  int exitCode = EXIT_FAILED;
  const char* path = nullptr;
  const char* shown = nullptr;
  if (!resolveInput(settings, input, &path, &shown, message)) return EXIT_FAILED;
  if (!detectInputKind(path, &kind, message)) goto cleanup;
  if (chooseConversion(settings, kind, input, nullptr, &conversion, message) != EXIT_OK) goto cleanup;
  *outputName = std::string(folder) + "/" + stemOf(input) + "." +
                (conversion.toEps ? "eps" : outputKindExtension(conversion.kind));
  for (const std::string& earlier : *written) {
    if (earlier == *outputName) {
      toolMessageSet(message, "%s: skipped: %s was already written from another input of this run", input,
                     outputName->c_str());
      goto cleanup;
    }
  }
  exitCode = convertAs(settings, path, shown, kind, &conversion, outputName->c_str(), message);
  if (exitCode == EXIT_OK) written->push_back(*outputName);
  else exitCode = EXIT_FAILED;
cleanup:
  // A copy of a stream has served once its file is converted.
  if (path != input) workFolderRemoveFile(settings->work, path);
  return exitCode;
}

}  // namespace

int namesEpsFile(const char* path) {
  for (const char* extension : EPS_EXTENSIONS) {
    if (hasExtension(path, extension)) return 1;
  }
  return 0;
}

int resolveInput(const ToolSettings* settings, const char* argument, const char** path, const char** shown,
                 ToolMessage* message) {
  *path = argument;
  *shown = argument;
  if (std::strcmp(argument, "-") == 0) {
    *shown = "standard input";
    return workFolderStandardInput(settings->work, path, message);
  }
  if (systemIsSpecialFile(argument)) return workFolderCopyStream(settings->work, argument, path, message);
  return 1;
}

int runConvert(const ToolSettings* settings, const char* inputPath, const char* outputPath, ToolMessage* message) {
  InputKind kind = INPUT_OTHER;
  Conversion conversion;
  const char* path = nullptr;
  const char* shown = nullptr;
  int exitCode = EXIT_OK;
  if (!resolveInput(settings, inputPath, &path, &shown, message)) return EXIT_FAILED;
  if (!detectInputKind(path, &kind, message)) return EXIT_FAILED;
  exitCode = chooseConversion(settings, kind, shown, outputPath, &conversion, message);
  if (exitCode != EXIT_OK) return exitCode;
  return convertAs(settings, path, shown, kind, &conversion, outputPath, message);
}

// Success lines go to stdout, failures to stderr, one line per file.
int runConvertMany(const ToolSettings* settings, const char* folder, char* const* inputs, int count) {
  int exitCode = EXIT_OK;
  std::vector<std::string> written;
  ToolMessage message;
  for (int k = 0; k < count; k++) {
    std::string outputName;
    message.text[0] = '\0';
    progressSetFile(k + 1, count);
    if (convertIntoFolder(settings, folder, inputs[k], &written, &outputName, &message) == EXIT_OK) {
      if (!settings->quiet) std::printf("%s -> %s\n", inputs[k], outputName.c_str());
    } else {
      std::fflush(stdout);
      std::fprintf(stderr, "epsconv: %s\n", message.text);
      exitCode = EXIT_FAILED;
    }
    std::fflush(stdout);
  }
  progressSetFile(0, 0);
  return exitCode;
}
