// The media types of inline pictures: the suite's table, looked up without regard to case, first row wins.

#include <gtest/gtest.h>

#include "messaging/MimeTypes.h"

using vt::messaging::MimeTypeForExtension;

TEST(MimeTypeForExtension, TableRowsAndFirstMatch) {
  struct Case {
    const char* extension;
    const char* type;
  } cases[] = {
      {".gif", "image/gif"},
      {".jpeg", "image/jpeg"},
      {".jpg", "application/x-jpg"},  // the first ".jpg" row, not the later "image/jpeg"
      {".JPG", "application/x-jpg"},
      {".png", "application/x-png"},
      {".tif", "image/tiff"},
      {".xls", "application/x-xls"},
      {".eps", "application/x-ps"},
      {".ivf", "video/x-ivf"},  // the table spells it ".IVF"
      {".", "application/x-"},
      {".*", "application/octet-stream"},
      {"0.001", "application/x-001"},
      {"0.907", "drawing/907"},
      {".x_t", "application/x-x_t"},
      {".xquery", "text/xml"},
      {".java", "java/*"},
      {".mht", "message/rfc822"},
      {".xap", "application/x-silverlight-app"},
      {".001", ""},
      {".webp", ""},
      {"", ""},
      {"gif", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(MimeTypeForExtension(c.extension), c.type) << c.extension;
}
