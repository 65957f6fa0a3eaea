#include "messaging/MimeMessage.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "framework/Veltrane.h"
#include "messaging/MimeTypes.h"
#include "text/Encoding.h"

namespace vt::messaging {

namespace {

constexpr std::size_t kLineBytes = 57;  // 76 base64 characters per line
constexpr std::size_t kBlockLines = 1024;

std::string Base64(const unsigned char* data, std::size_t size) {
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Base64(std::string_view bytes) {
  return Base64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += kLineBytes)
    out += Base64(bytes.substr(at, kLineBytes)) + "\r\n";
  return out;
}

std::string InCharset(const std::string& utf8, const std::string& charset) {
  return charset == "UTF-8" ? utf8 : text::Utf8ToGbk(utf8);
}

bool PrintableAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// Length of the UTF-8 character that starts with this byte (1 for a stray byte).
std::size_t CharLength(unsigned char lead) {
  if (lead >= 0xf0) return 4;
  if (lead >= 0xe0) return 3;
  if (lead >= 0xc0) return 2;
  return 1;
}

std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string Mailbox(const MailAddress& a, const std::string& charset) {
  if (a.name.empty()) return a.address;
  std::string phrase = PrintableAscii(a.name) ? Quoted(a.name) : EncodedWords(a.name, charset);
  return phrase + " <" + a.address + ">";
}

// A file name as a parameter: quoted when plain ASCII, otherwise RFC 2231 (filename*=) or, for the
// Content-Type name that older readers look at, RFC 2047 words.
bool PlainParameter(std::string_view s) {
  return PrintableAscii(s) && s.find_first_of("\"\\") == std::string_view::npos;
}

std::string NameParameter(const std::string& name, const std::string& charset) {
  if (PlainParameter(name)) return "name=" + Quoted(name);
  std::string words = EncodedWords(name, charset);
  for (std::size_t p; (p = words.find("\r\n ")) != std::string::npos;) words.replace(p, 3, " ");
  return "name=\"" + words + "\"";
}

std::string FilenameParameter(const std::string& name, const std::string& charset) {
  if (PlainParameter(name)) return "filename=" + Quoted(name);
  return "filename*=" + charset + "''" + text::PercentEncoded(InCharset(name, charset), "!#$&+-.^_`|~");
}

// The content id of an inline picture: its file name, with what a message id cannot hold percent-encoded
// (as a "cid:" link in the body writes it).
std::string ContentId(const std::string& name) { return text::PercentEncoded(name, "!#$&'*+-/=?^_`{|}~.@"); }

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// LF line ends become CR LF; CR LF stays.
std::string CrLfLines(const std::string& s) {
  std::string out;
  out.reserve(s.size() + s.size() / 16);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r')) out += '\r';
    out += s[i];
  }
  return out;
}

// Whether every text of the message can be written in GBK.
// The texts a message writes in its charset.
std::vector<std::string> MessageTexts(const MailContent& c) {
  std::vector<std::string> texts = {c.subject, c.from.name, c.body};
  for (const auto& a : c.to) texts.push_back(a.name);
  for (const auto* list : {&c.inlinePictures, &c.attachments})
    for (const auto& p : *list) texts.push_back(FileName(p));
  return texts;
}

// The charset the message is written in: the one asked for, "GBK" for gb2312 text with a character only
// GBK holds (so that a strict reader decodes it), UTF-8 for text GBK cannot hold.
std::string MessageCharset(const MailContent& c) {
  if (c.charset == "UTF-8") return c.charset;
  const std::vector<std::string> texts = MessageTexts(c);
  for (const auto& t : texts)
    if (!text::FitsGbk(t)) return "UTF-8";
  for (const auto& t : texts)
    if (!text::FitsGb2312(t)) return "GBK";
  return c.charset;
}

}  // namespace

std::vector<MailAddress> ParseAddressList(std::string_view listText) {
  // A separator inside a quoted display name ("张三, 经理" <a@x>) or between angle brackets is part of it.
  std::vector<std::string> pieces(1);
  bool quoted = false, angle = false;
  for (std::size_t i = 0; i < listText.size(); ++i) {
    const char c = listText[i];
    if (quoted && c == '\\' && i + 1 < listText.size()) {
      pieces.back() += listText.substr(i, 2);
      ++i;
      continue;
    }
    if (c == '"' && !angle) quoted = !quoted;
    if (!quoted && c == '<') angle = true;
    if (!quoted && c == '>') angle = false;
    if (!quoted && !angle && (c == ',' || c == ';')) {
      pieces.emplace_back();
      continue;
    }
    pieces.back() += c;
  }
  std::vector<MailAddress> out;
  for (const std::string& piece : pieces) {
    std::string item = text::Trim(piece);
    if (item.empty()) continue;
    MailAddress a;
    auto open = item.rfind('<');
    if (open != std::string::npos && item.back() == '>') {
      a.address = text::Trim(item.substr(open + 1, item.size() - open - 2));
      a.name = text::Trim(item.substr(0, open));
      if (a.name.size() >= 2 && a.name.front() == '"' && a.name.back() == '"') {
        std::string name;
        for (std::size_t i = 1; i + 1 < a.name.size(); ++i) {
          if (a.name[i] == '\\' && i + 2 < a.name.size()) ++i;
          name += a.name[i];
        }
        a.name = name;
      }
    } else {
      a.address = item;
    }
    out.push_back(a);
  }
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string EncodedWords(const std::string& utf8, const std::string& charset) {
  // 45 bytes make 60 base64 characters: with "=?gb2312?B?" and "?=" a word stays within 75.
  constexpr std::size_t kWordBytes = 45;
  std::string out, chunk;
  auto flush = [&] {
    if (chunk.empty()) return;
    if (!out.empty()) out += "\r\n ";
    out += "=?" + charset + "?B?" + Base64(chunk) + "?=";
    chunk.clear();
  };
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t n = std::min(CharLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    std::string bytes = InCharset(utf8.substr(i, n), charset);
    if (chunk.size() + bytes.size() > kWordBytes) flush();
    chunk += bytes;
    i += n;
  }
  flush();
  return out;
}

MimeMessageReader::MimeMessageReader(const MailContent& c) {
  charset_ = MessageCharset(c);
  const std::string boundary = "=_vt_" + framework::TVeltrane::NewGuidText().substr(1, 36);
  // The CR LF before each delimiter belongs to the delimiter, so every part may end as it likes.
  const std::string delimiter = "\r\n--" + boundary + "\r\n";

  std::string head = "From: " + Mailbox(c.from, charset_) + "\r\n";
  std::string to;
  for (const auto& a : c.to) to += (to.empty() ? "" : ",\r\n ") + Mailbox(a, charset_);
  head += "To: " + to + "\r\n";
  const bool plainSubject =
      PrintableAscii(c.subject) && c.subject.find("=?") == std::string::npos && c.subject.size() <= 900;
  head += "Subject: " + (plainSubject ? c.subject : EncodedWords(c.subject, charset_)) + "\r\n";
  head += "Date: " + c.date + "\r\n";
  head += "Message-ID: <" + c.messageId + ">\r\n";
  head += "MIME-Version: 1.0\r\n";
  // The container itself is never transfer-encoded: each part carries its own encoding.
  head += "Content-Type: multipart/alternative;\r\n\tboundary=\"" + boundary + "\"\r\n\r\n";
  head += "This is a multi-part message in MIME format.\r\n";
  pieces_.push_back({head, ""});

  for (const auto& path : c.inlinePictures) {
    std::string name = FileName(path);
    auto dot = name.rfind('.');
    std::string type =
        MimeTypeForExtension(dot == std::string::npos ? "" : text::AsciiLower(name.substr(dot)));
    if (type.empty()) type = "application/octet-stream";
    pieces_.push_back({delimiter + "Content-Type: " + type + ";\r\n\t" + NameParameter(name, charset_) +
                           "\r\nContent-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: inline;\r\n\t" +
                           FilenameParameter(name, charset_) + "\r\nContent-ID: <" + ContentId(name) +
                           ">\r\n\r\n",
                       ""});
    pieces_.push_back({"", path});
  }

  auto textPart = [&](const std::string& subtype, const std::string& body) {
    return delimiter + "Content-Type: text/" + subtype + ";\r\n\tcharset=\"" + charset_ +
           "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Lines(InCharset(CrLfLines(body), charset_));
  };
  pieces_.push_back({textPart("plain", ""), ""});
  pieces_.push_back({textPart(c.html ? "html" : "plain", c.body), ""});

  for (const auto& path : c.attachments) {
    std::string name = FileName(path);
    pieces_.push_back({delimiter + "Content-Type: application/octet-stream;\r\n\t" +
                           NameParameter(name, charset_) +
                           "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment;\r\n\t" +
                           FilenameParameter(name, charset_) + "\r\n\r\n",
                       ""});
    pieces_.push_back({"", path});
  }
  pieces_.push_back({"\r\n--" + boundary + "--\r\n", ""});
}

bool MimeMessageReader::Fill() {
  pending_.clear();
  pendingAt_ = 0;
  if (!fileOpen_) {
    if (next_ >= pieces_.size()) return false;
    const Piece& piece = pieces_[next_++];
    if (piece.file.empty()) {
      pending_ = piece.text;
      return true;
    }
    file_.open(piece.file, std::ios::binary);
    if (!file_) throw std::runtime_error("无法读取文件 " + piece.file);
    fileOpen_ = true;
  }
  std::string block(kLineBytes * kBlockLines, '\0');
  file_.read(block.data(), static_cast<std::streamsize>(block.size()));
  if (!file_ && !file_.eof()) throw std::runtime_error("无法读取文件 " + pieces_[next_ - 1].file);
  block.resize(static_cast<std::size_t>(file_.gcount()));
  pending_ = Base64Lines(block);
  if (file_.eof()) {
    file_.close();
    fileOpen_ = false;
  }
  return true;
}

std::size_t MimeMessageReader::Read(char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    if (pendingAt_ >= pending_.size()) {
      if (!Fill()) break;
      continue;
    }
    std::size_t n = std::min(size - done, pending_.size() - pendingAt_);
    std::memcpy(buffer + done, pending_.data() + pendingAt_, n);
    pendingAt_ += n;
    done += n;
  }
  return done;
}

std::string MimeMessageReader::ReadAll() {
  std::string out;
  char buffer[16384];
  for (std::size_t n; (n = Read(buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  return out;
}

}  // namespace vt::messaging
