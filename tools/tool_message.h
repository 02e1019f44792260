// Exit codes of epsconv and the one-sentence message that travels back from
// any step that fails, so the command prints exactly one reason.
#pragma once

constexpr int EXIT_OK = 0;
constexpr int EXIT_FAILED = 1;  // the work could not be done; a sentence says why
constexpr int EXIT_USAGE = 2;   // the command line itself is wrong

constexpr int TOOL_MESSAGE_CAPACITY = 1024;

// The reason a step failed, as a plain sentence without the program name.
struct ToolMessage {
  char text[TOOL_MESSAGE_CAPACITY];
};

// Sets the message from a printf-style format; a text too long is cut.
void toolMessageSet(ToolMessage* message, const char* format, ...) __attribute__((format(printf, 2, 3)));
