/*
 * Maps a file extension to a media type through one flat list of key and type rows. The list is
 * put together on the first lookup from three sources, in a fixed order: keys whose type is
 * derived from the key itself, keys grouped under a shared type, and repeated keys with a second
 * type. Some keys occur more than once, so the position of a row decides the answer: the lookup
 * walks from the front and returns at the first match. After it is built the list is constant and
 * serves all later calls.
 */
#include "messaging/MimeTypes.h"

#include <utility>
#include <vector>

#include "text/Encoding.h"

namespace vt::messaging {

namespace {

using Row = std::pair<std::string, std::string>;

// Keys whose type is "application/x-" and the key without its leading "." (or "0.").
const char* const kApplicationX[] = {
    "0.001", ".bmp", ".c4t", ".cel",   ".cit", ".cmx", ".csi",  ".cut",  ".dbm", ".dib", ".drw", ".dwg",
    ".dxf",  ".emf", ".frm", ".gbr",   ".gp4", ".hmr", ".hpl",  ".hrf",  ".iff", ".igs", ".img", ".jpg",
    ".ltr",  ".mil", ".out", ".pc5",   ".pcl", ".pgl", ".plt",  ".png",  ".ppt", ".prt", ".ras", ".red",
    ".rlc",  ".sat", ".sdw", ".slb",   ".sty", ".tg4", ".vsd",  ".wb1",  ".wb3", ".wk4", ".wks", ".wmf",
    ".wpd",  ".wr1", ".wrk", ".xls",   ".xwd", ".x_t", "0.301", "0.906", ".a11", ".anv", ".bot", ".c90",
    ".cdr",  ".cgm", ".cmp", ".cot",   ".dbf", ".dbx", ".dcx",  ".dgn",  ".dxb", ".epi", ".g4",  ".",
    ".gl2",  ".hgl", ".icb", ".latex", ".lbm", ".mac", ".mi",   ".nrf",  ".pci", ".pcx", ".pic", ".ppm",
    ".pr",   ".prn", ".ptn", ".rgb",   ".rle", ".sam", ".sld",  ".smk",  ".tdf", ".tga", ".vda", ".wb2",
    ".wk3",  ".wkq", ".wp6", ".wpg",   ".wq1", ".wri", ".ws",   ".xlw",  ".x_b",
};

// One media type with the keys that share it, so that the type is written once however many
// extensions use it. BuildTable flattens each group into one row per key, for example ".au" and
// ".snd" both paired with "audio/basic".
struct Group {
  // Points to a string literal, which lives as long as the program; BuildTable copies the text
  // into a std::string, so the finished table does not depend on this pointer.
  const char* type;
  // Keys are stored with their leading part, because the lookup compares the whole key with the
  // whole extension. The key ".*" gets no wildcard treatment in the lookup: an extension that is
  // not listed gives an empty result, not "application/octet-stream".
  std::vector<const char*> keys;
};

// Every other key, grouped by type.
const Group kGroups[] = {
    {"application/octet-stream", {".*"}},
    {"text/h323", {"0.323"}},
    {"drawing/907", {"0.907"}},
    {"audio/x-mei-aac", {".acp"}},
    {"audio/aiff", {".aif", ".aiff", ".aifc"}},
    {"text/asa", {".asa"}},
    {"text/asp", {".asp"}},
    {"audio/basic", {".au", ".snd"}},
    {"application/vnd.adobe.workflow", {".awf"}},
    {"application/x-cals", {".cal"}},
    {"application/x-netcdf", {".cdf"}},
    {"application/x-g4", {".cg4", ".ig4"}},
    {"text/xml", {".cml",    ".dcd", ".ent",  ".mtx", ".rdf", ".tsd",  ".wsdl", ".xml", ".xq",
                  ".xquery", ".xsl", ".biz",  ".dtd", ".fo",  ".math", ".mml",  ".spp", ".svg",
                  ".tld",    ".vml", ".vxml", ".xdr", ".xql", ".xsd",  ".xslt"}},
    {"application/pkix-crl", {".crl"}},
    {"application/x-x509-ca-cert", {".der", ".cer", ".crt"}},
    {"application/msword", {".doc", ".rtf", ".wiz", ".dot"}},
    {"Model/vnd.dwf", {".dwf"}},
    {"application/x-ps", {".eps"}},
    {"application/x-ebx", {".etd"}},
    {"image/fax", {".fax"}},
    {"application/fractals", {".fif"}},
    {"image/gif", {".gif"}},
    {"text/x-component", {".htc"}},
    {"text/html", {".html", ".htx", ".jsp", ".plg", ".xhtml", ".htm", ".stm"}},
    {"image/x-icon", {".ico"}},
    {"application/x-internet-signup", {".isp", ".ins"}},
    {"java/*", {".java", ".class"}},
    {"image/jpeg", {".jpe", ".jpeg", ".jfif"}},
    {"application/x-laplayer-reg", {".lar"}},
    {"audio/x-liquid-secure", {".lavs"}},
    {"audio/x-la-lms", {".lmsff"}},
    {"video/x-mpeg", {".m2v", ".mps", ".m1v", ".mpe"}},
    {"video/mpeg4", {".m4e", ".mp4"}},
    {"application/x-troff-man", {".man"}},
    {"application/msaccess", {".mdb"}},
    {"application/x-shockwave-flash", {".mfp", ".swf"}},
    {"message/rfc822", {".mhtml", ".nws", ".eml", ".mht"}},
    {"audio/mid", {".mid", ".rmi", ".midi"}},
    {"audio/x-musicnet-download", {".mnd"}},
    {"application/x-javascript", {".mocha", ".js", ".ls"}},
    {"audio/mp1", {".mp1"}},
    {"video/mpeg", {".mp2v", ".mpv2"}},
    {"application/vnd.ms-project", {".mpd", ".mpw", ".mpp", ".mpt", ".mpx"}},
    {"video/mpg", {".mpeg", ".mpv", ".mpg"}},
    {"audio/rn-mpeg", {".mpga"}},
    {"image/pnetvue", {".net"}},
    {"application/x-pkcs12", {".p12", ".pfx"}},
    {"application/pkcs7-mime", {".p7c", ".p7m"}},
    {"application/x-pkcs7-certreqresp", {".p7r"}},
    {"application/pdf", {".pdf"}},
    {"application/vnd.adobe.pdx", {".pdx"}},
    {"application/vnd.ms-pki.pko", {".pko"}},
    {"application/vnd.ms-powerpoint", {".ppa", ".pps", ".pwz", ".pot"}},
    {"application/pics-rules", {".prf"}},
    {"application/postscript", {".ps", ".ai"}},
    {"audio/vnd.rn-realaudio", {".ra"}},
    {"application/vnd.rn-realsystem-rjs", {".rjs"}},
    {"application/vnd.rn-realmedia", {".rm"}},
    {"audio/x-pn-realaudio", {".rmm", ".ram"}},
    {"application/vnd.rn-realmedia-secure", {".rms"}},
    {"application/vnd.rn-realsystem-rmx", {".rmx"}},
    {"image/vnd.rn-realpix", {".rp"}},
    {"application/vnd.rn-rsml", {".rsml"}},
    {"video/vnd.rn-realvideo", {".rv"}},
    {"drawing/x-slk", {".slk"}},
    {"application/smil", {".smil", ".smi"}},
    {"text/plain", {".sor", ".sol", ".txt"}},
    {"application/futuresplash", {".spl"}},
    {"application/streamingmedia", {".ssm"}},
    {"application/vnd.ms-pki.stl", {".stl"}},
    {"image/tiff", {".tif", ".tiff"}},
    {"drawing/x-top", {".top"}},
    {"application/x-icq", {".uin"}},
    {"text/x-vcard", {".vcf"}},
    {"application/vnd.visio", {".vdx", ".vst", ".vsw", ".vtx", ".vss", ".vsx"}},
    {"application/x-vpeg005", {".vpg"}},
    {"audio/wav", {".wav"}},
    {"audio/x-ms-wma", {".wma"}},
    {"video/x-ms-wmv", {".wmv"}},
    {"application/x-ms-wmz", {".wmz"}},
    {"application/vnd.ms-wpl", {".wpl"}},
    {"application/x-ws", {".ws2"}},
    {"application/vnd.adobe.xdp", {".xdp"}},
    {"application/vnd.adobe.xfd", {".xfd"}},
    {"application/vnd.symbian.install", {".sis", ".sisx"}},
    {"application/vnd.android.package-archive", {".apk"}},
    {"video/x-ms-asf", {".asf", ".asx"}},
    {"video/avi", {".avi"}},
    {"application/vnd.ms-pki.seccat", {".cat"}},
    {"text/css", {".css"}},
    {"application/x-msdownload", {".dll", ".exe"}},
    {"application/vnd.adobe.edn", {".edn"}},
    {"application/vnd.fdf", {".fdf"}},
    {"application/x-hpgl", {".hpg"}},
    {"application/mac-binhex40", {".hqx"}},
    {"application/hta", {".hta"}},
    {"text/webviewhtml", {".htt"}},
    {"application/x-iphone", {".iii"}},
    {"video/x-ivf", {".IVF"}},
    {"audio/x-liquid-file", {".la1"}},
    {"audio/mpegurl", {".m3u"}},
    {"audio/x-musicnet-stream", {".mns"}},
    {"video/x-sgi-movie", {".movie"}},
    {"audio/mp2", {".mp2"}},
    {"audio/mp3", {".mp3"}},
    {"video/x-mpg", {".mpa"}},
    {"application/x-mmxp", {".mxp"}},
    {"text/x-ms-odc", {".odc"}},
    {"application/pkcs10", {".p10"}},
    {"application/x-pkcs7-certificates", {".p7b", ".spc"}},
    {"application/pkcs7-signature", {".p7s"}},
    {"application/x-perl", {".pl"}},
    {"audio/scpls", {".pls", ".xpl"}},
    {"text/vnd.rn-realtext3d", {".r3t"}},
    {"application/rat-file", {".rat"}},
    {"application/vnd.rn-recording", {".rec"}},
    {"application/vnd.rn-realsystem-rjt", {".rjt"}},
    {"application/vnd.adobe.rmf", {".rmf"}},
    {"application/vnd.rn-realsystem-rmj", {".rmj"}},
    {"application/vnd.rn-rn_music_package", {".rmp"}},
    {"application/vnd.rn-realmedia-vbr", {".rmvb"}},
    {"application/vnd.rn-realplayer", {".rnx"}},
    {"audio/x-pn-realaudio-plugin", {".rpm"}},
    {"text/vnd.rn-realtext", {".rt"}},
    {"application/sdp", {".sdp"}},
    {"application/x-stuffit", {".sit"}},
    {"application/vnd.ms-pki.certstore", {".sst"}},
    {"application/x-bittorrent", {".torrent"}},
    {"text/iuls", {".uls"}},
    {"audio/x-ms-wax", {".wax"}},
    {"image/vnd.wap.wbmp", {".wbmp"}},
    {"video/x-ms-wm", {".wm"}},
    {"application/x-ms-wmd", {".wmd"}},
    {"text/vnd.wap.wml", {".wml"}},
    {"video/x-ms-wmx", {".wmx"}},
    {"text/scriptlet", {".wsc"}},
    {"video/x-ms-wvx", {".wvx"}},
    {"application/vnd.adobe.xfdf", {".xfdf"}},
    {"application/vnd.iphone", {".ipa"}},
    {"application/x-silverlight-app", {".xap"}},
};

// The suite's list also repeats these keys with other types; the lookup stops at the first row, so they
// only ever come after the rows above.
const Row kRepeatedKeys[] = {
    {".tif", "image/tiff"},
    {".tif", "application/x-tif"},
    {".dwf", "application/x-dwf"},
    {".eps", "application/postscript"},
    {".ico", "application/x-ico"},
    {".jpe", "application/x-jpe"},
    {".jpg", "image/jpeg"},
    {".mdb", "application/x-mdb"},
    {".pdf", "application/pdf"},
    {".png", "image/png"},
    {".ppt", "application/vnd.ms-powerpoint"},
    {".ps", "application/x-ps"},
    {".rtf", "application/x-rtf"},
    {".vsd", "application/vnd.visio"},
    {".vst", "application/x-vst"},
    {".xls", "application/vnd.ms-excel"},
};

// Builds the rows in the order of precedence: derived types first, then the groups, then the
// repeated keys. Sorting the result, or loading it into a map in which later entries overwrite
// earlier ones, would change answers. For ".xls" the first loop adds "application/x-xls" and the
// last one "application/vnd.ms-excel"; the first of these is what a lookup returns.
std::vector<Row> BuildTable() {
  std::vector<Row> rows;
  // Sets the capacity only, to spare reallocations while the rows are appended. The number has no
  // effect on the result, and the vector still grows if rows beyond it are added to the lists.
  rows.reserve(344);
  for (const char* key : kApplicationX) {
    std::string k = key;
    // Drops two characters when the key starts with "0." and one otherwise: "0.001" gives
    // "application/x-001" and ".bmp" gives "application/x-bmp". The key "." leaves an empty rest,
    // since substr accepts a position equal to the length, and gives "application/x-". An empty
    // key would make substr throw std::out_of_range, so every entry needs at least one character.
    rows.emplace_back(k, "application/x-" + k.substr(k.rfind("0.", 0) == 0 ? 2 : 1));
  }
  // Keeps the order of the groups and of the keys inside each group. If one key were listed in two
  // groups, the earlier group would decide its type.
  for (const Group& g : kGroups)
    for (const char* key : g.keys) rows.emplace_back(key, g.type);
  // These rows go last because each of their keys already has a row from the lists above. Moving
  // this loop up would turn ".png" from "application/x-png" into "image/png" and change the other
  // repeated keys whose types differ.
  for (const Row& r : kRepeatedKeys) rows.push_back(r);
  return rows;
}

}  // namespace

// Scans the rows from the front and returns a copy of the first matching type, so the caller holds
// no reference into the table. The extension has to carry its leading "."; "gif" without it
// matches no row. The key ".IVF" shows why letter case must not count: a file may just as well end
// in ".ivf".
std::string MimeTypeForExtension(const std::string& extension) {
  // Built on the first call and kept until the program ends; the language guarantees a single
  // initialisation even when several threads make the first call together. The group and
  // repeated-key lists are themselves filled during static initialisation, so the first call
  // belongs after that phase, not in another file's static initialiser.
  static const std::vector<Row> table = BuildTable();
  for (const Row& row : table)
    if (text::EqualsNoCase(row.first, extension)) return row.second;
  // No row matched, which also covers an empty extension, because no key is empty. The caller has
  // to choose its own fallback type.
  return {};
}

}  // namespace vt::messaging
