#include "play/html_page.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include "files/files.h"
#include "platform/web/web_page.h"

namespace {

bool readWhole(const std::string& path, std::vector<uint8_t>& bytes) {
  FileHandle file = openFile(path.c_str());
  if (file < 0) return false;
  int32_t length = fileLength(file);
  bool whole = length >= 0;
  if (whole) {
    bytes.resize(size_t(length));
    whole = length == 0 || readFile(file, bytes.data(), FileCount(length)) == FileResult(length);
  }
  closeFile(file);
  return whole;
}

// gzip, which the browser unpacks itself (DecompressionStream), so that the page carries
// fewer bytes than the presentation where its pictures and sounds pack.
bool gzip(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, uLong(in.size())));
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = uInt(in.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return result == Z_STREAM_END;
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    text += digits[group >> 18 & 63];
    text += digits[group >> 12 & 63];
    text += i + 1 < bytes.size() ? digits[group >> 6 & 63] : '=';
    text += i + 2 < bytes.size() ? digits[group & 63] : '=';
  }
  return text;
}

// The file's own name, for the page's title.
std::string titleOf(const std::string& path) {
  std::string name = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string text;
  for (char c : name) {
    if (c == '&') text += "&amp;";
    else if (c == '<') text += "&lt;";
    else if (c == '>') text += "&gt;";
    else text += c;
  }
  return text;
}

std::string problem(const std::string& path) {
  const char* reason = fileErrorText(fileRefusalError(path.c_str()));
  return path + (reason ? std::string(": ") + reason : std::string());
}

}  // namespace

bool writeHtmlPage(const std::string& presentation, const std::string& named, const std::string& path,
                   std::string& why) {
  if (!WebPlayerBuilt) {
    why = "this clipshow-play was built without its web player (install emscripten and build again)";
    return false;
  }
  if (sameFile(presentation.c_str(), path.c_str()) || sameFile(named.c_str(), path.c_str())) {
    why = "the --html file " + path + " is the " + (named == presentation ? "presentation" : "file played") +
          " itself; nothing was written";
    return false;
  }
  std::vector<uint8_t> bytes, packed;
  if (!readWhole(presentation, bytes)) {
    why = "cannot read " + problem(presentation);
    return false;
  }
  if (!gzip(bytes, packed)) {
    why = "cannot pack " + presentation + " for the page";
    return false;
  }
  std::string page = WebPageBeforeTitle + titleOf(named) + WebPageBeforeShow +
                     "<script id=\"show\" type=\"application/octet-stream\" data-packing=\"gzip\">" +
                     base64(packed) + "</script>" + WebPageAfterShow;
  FileHandle file = createReplacement(path.c_str());
  if (file < 0) {
    why = "cannot write " + problem(path);
    return false;
  }
  const char* at = page.data();
  size_t left = page.size();
  while (left > 0) {
    FileCount piece = FileCount(left > (1u << 20) ? (1u << 20) : left);
    if (writeFile(file, at, piece) != FileResult(piece)) break;
    at += piece;
    left -= piece;
  }
  if (left > 0) {
    abandonReplacement(file);
    why = "cannot write " + problem(path);
    return false;
  }
  if (!commitReplacement(file)) {
    why = "cannot write " + problem(path);
    return false;
  }
  return true;
}
