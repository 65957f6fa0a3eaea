#pragma once
// A gateway library for tests of the caller's side: it records how it is called and answers as told.

#include <string>
#include <vector>

struct RecorderState {
  std::vector<std::string> calls;  // "SkInit", "SkMultiSend", "SkLogout" in order
  // SkInit's arguments
  std::string addresses, userName, password, proxyHost, proxyUser, proxyPassword;
  int proxyMode = -99, proxyPort = -99;
  int initResult = 0;
  // SkMultiSend's arguments; capacities as the length variables held on entry
  int sendFlag = 0;
  std::string extra1, extra2, numbers, text;
  int capacity1 = -1, capacity2 = -1;
  bool buffer1Null = false;
  // What SkMultiSend writes (cut at the capacity) and reports (-1: what it wrote)
  std::string write1, write2;
  int report1 = -1, report2 = -1;
  int sendResult = 0;  // what SkMultiSend returns
};

extern "C" RecorderState* RecorderGet();
