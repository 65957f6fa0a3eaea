/*
 * Stands in for an SMS gateway: its entry points store their arguments in one shared state and
 * return results preset there. RecorderGet hands out that same state, so a test sets the answers
 * before the calls and reads the arguments afterwards. Nothing here clears it between calls, so
 * the call list keeps growing.
 */
#include "RecorderGateway.h"

#include <algorithm>
#include <cstring>

namespace {
RecorderState g_state;

// Copies at most *length bytes, without a terminator, then sets *length. With "hello" and a
// capacity of 3 it copies "hel" and reports 3; a report of 9 would give 9 for the same bytes.
int Write(const std::string& what, char* buffer, int* length, int report) {
  const int n = std::min(static_cast<int>(what.size()), std::max(*length, 0));
  if (n > 0) std::memcpy(buffer, what.data(), static_cast<std::size_t>(n));
  *length = report >= 0 ? report : n;
  return n;
}
}  // namespace

extern "C" RecorderState* RecorderGet() { return &g_state; }

extern "C" int SkInit(const char* addresses, const char* userName, const char* password, int proxyMode,
                      const char* proxyHost, int proxyPort, const char* proxyUser, const char* proxyPassword) {
  g_state.calls.push_back("SkInit");
  g_state.addresses = addresses;
  g_state.userName = userName;
  g_state.password = password;
  g_state.proxyMode = proxyMode;
  g_state.proxyHost = proxyHost;
  g_state.proxyPort = proxyPort;
  g_state.proxyUser = proxyUser;
  g_state.proxyPassword = proxyPassword;
  return g_state.initResult;
}

extern "C" int SkMultiSend(int sendFlag, const char* extra1, const char* extra2, const char* numbers, const char* text,
                           char* buffer1, char* buffer2, int* length1, int* length2) {
  g_state.calls.push_back("SkMultiSend");
  g_state.sendFlag = sendFlag;
  g_state.extra1 = extra1;
  g_state.extra2 = extra2;
  g_state.numbers = numbers;
  g_state.text = text;
  // Must be read before Write, which overwrites the length variables.
  g_state.capacity1 = *length1;
  g_state.capacity2 = *length2;
  g_state.buffer1Null = buffer1 == nullptr;
  Write(g_state.write1, buffer1, length1, g_state.report1);
  Write(g_state.write2, buffer2, length2, g_state.report2);
  return g_state.sendResult;
}

extern "C" int SkLogout() {
  g_state.calls.push_back("SkLogout");
  return 0;
}
