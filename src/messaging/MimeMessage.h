#pragma once
// The e-mail the suite sends, in the form SMTP carries it: a multipart/alternative message with inline
// pictures, an empty text part, the body and file attachments, every header kept to 7-bit text.

#include <cstddef>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace vt::messaging {

struct MailAddress {
  std::string name;     // display name, may be empty
  std::string address;  // the envelope address
};

// Addresses separated by "," or ";" (not inside a quoted name or angle brackets), blanks around each
// trimmed, empty pieces dropped. A piece of the form Name <address> or "Name" <address> keeps the name
// (quotes and backslash escapes removed) for the header.
std::vector<MailAddress> ParseAddressList(std::string_view text);

// Whether a text holds CR or LF, which would end its header line and start another.
bool HasLineBreak(std::string_view text);

struct MailContent {
  // "UTF-8", or "gb2312" for texts that go out in GBK (a message GBK cannot hold goes out as UTF-8).
  std::string charset = "gb2312";
  MailAddress from;
  std::vector<MailAddress> to;
  std::string subject;
  std::string body;  // UTF-8; its lines end with LF or CR LF
  bool html = false;
  std::vector<std::string> inlinePictures, attachments;  // file paths
  std::string date;                                      // RFC 5322 form
  std::string messageId;                                 // without the angle brackets
};

// Subject and names as RFC 2047 encoded words in the charset ("=?gb2312?B?…?="), split between characters
// so that no word is longer than 75 characters; several words are separated by CR LF and a blank.
std::string EncodedWords(const std::string& utf8, const std::string& charset);

// The message's bytes, produced on demand: headers and texts are ready at once, each file is opened when
// its part is reached and read in blocks, so a large attachment is never held whole.
class MimeMessageReader {
 public:
  explicit MimeMessageReader(const MailContent& content);
  // The charset the texts went out in.
  const std::string& Charset() const { return charset_; }
  // Up to `size` bytes; 0 at the end. Raises std::runtime_error naming a file that cannot be read.
  std::size_t Read(char* buffer, std::size_t size);
  // The whole message (reads every file).
  std::string ReadAll();

 private:
  struct Piece {
    std::string text;  // sent as it stands
    std::string file;  // or: this file's content in base64 lines
  };
  bool Fill();

  std::string charset_;
  std::vector<Piece> pieces_;
  std::size_t next_ = 0;
  std::string pending_;
  std::size_t pendingAt_ = 0;
  std::ifstream file_;
  bool fileOpen_ = false;
};

}  // namespace vt::messaging
