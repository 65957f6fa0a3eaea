// A gateway library that lacks SkInit.
extern "C" int SkMultiSend(int, const char*, const char*, const char*, const char*, char*, char*, int* l1, int* l2) {
  *l1 = *l2 = 0;
  return 0;
}
extern "C" int SkLogout() { return 0; }
