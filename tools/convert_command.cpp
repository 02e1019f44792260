// `epsconv convert`: picks the direction from the input's first bytes.
#include "tools/commands.h"

// A PNG or PNM input always becomes EPS, so an image extension on OUT is a
// mistake (it would name an EPS file .png); an EPS input needs an image
// extension to say which format to write.
int runConvert(const HostFilter* filter, const char* inputPath, const char* outputPath, ToolMessage* message) {
  InputKind inputKind = INPUT_OTHER;
  OutputKind outputKind = OUTPUT_PNG;
  int namesImage = outputKindFromName(outputPath, &outputKind);
  if (!detectInputKind(inputPath, &inputKind, message)) return EXIT_FAILED;
  if (inputKind != INPUT_OTHER) {
    if (namesImage) {
      toolMessageSet(message, "%s is a PNG or PNM image, so the output is EPS: name it .eps, not %s", inputPath,
                     outputPath);
      return EXIT_USAGE;
    }
    return convertImageToEps(filter, inputPath, inputKind, outputPath, message);
  }
  if (!namesImage) {
    toolMessageSet(message, "cannot tell the output format from %s: name it .png, .pgm or .ppm", outputPath);
    return EXIT_USAGE;
  }
  return convertEpsToImage(filter, inputPath, outputPath, outputKind, message);
}
