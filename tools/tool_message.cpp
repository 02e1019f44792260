// Formatting of the failure sentence.
#include "tools/tool_message.h"

#include <cstdarg>
#include <cstdio>

// Formats into the message's fixed buffer; vsnprintf cuts what does not fit.
void toolMessageSet(ToolMessage* message, const char* format, ...) {
  va_list arguments;
  if (message == nullptr) return;
  va_start(arguments, format);
  std::vsnprintf(message->text, sizeof(message->text), format, arguments);
  va_end(arguments);
}
