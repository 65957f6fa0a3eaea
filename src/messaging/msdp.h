#ifndef VT_MESSAGING_MSDP_H
#define VT_MESSAGING_MSDP_H
/*
 * The SMS gateway client library as the messaging services load it at run time (dlopen, then the three
 * functions below by name). The project's own library, libmsdp.so, speaks SMPP 3.4 to the gateway.
 *
 * Texts are zero-terminated strings in GB18030 both ways (GBK's superset, which holds every character; the
 * program converts its UTF-8 to it and back). Integers are 32-bit. One gateway session per
 * process: SkInit opens it, SkMultiSend uses it, SkLogout closes it. The functions are not re-entrant.
 */
#ifdef __cplusplus
extern "C" {
#endif

/* Results of SkInit and SkMultiSend. Where several gateway addresses fail, SkInit reports the most telling
 * failure: a refused bind over a protocol fault over a proxy failure over an unreachable address. */
enum {
  MSDP_OK = 0,
  MSDP_E_ARGUMENT = 1,        /* null text, empty or malformed gateway list, unknown proxy mode, bad proxy port */
  MSDP_E_TOO_LONG = 2,        /* user name over 15 bytes or password over 8, the most SMPP carries: refused, never cut */
  MSDP_E_CONNECT = 3,         /* no gateway address could be reached */
  MSDP_E_PROXY = 4,           /* the proxy could not be reached or refused the connection or its login */
  MSDP_E_PROTOCOL = 5,        /* the gateway did not answer in SMPP 3.4 or not in time */
  MSDP_E_BIND_REFUSED = 6,    /* the gateway answered the bind with an error status (bad account) */
  MSDP_E_NOT_CONNECTED = 7,   /* SkMultiSend without an open session */
  MSDP_E_FLAG = 8,            /* SkMultiSend: a send flag other than 101 or 102; nothing is sent */
  MSDP_E_TEXT = 9,            /* SkMultiSend: a text that is not GB18030, or an extra text too long; nothing is sent */
  MSDP_E_REFUSED = 10,        /* SkMultiSend: at least one number was refused (see the second result) */
  MSDP_E_RESULTS_CUT = 11     /* SkMultiSend: a result line did not fit its buffer and was left out */
};

/* Proxy modes of SkInit. */
enum { MSDP_PROXY_NONE = 0, MSDP_PROXY_HTTP = 1, MSDP_PROXY_SOCKS4 = 2, MSDP_PROXY_SOCKS5 = 3 };

/* Send flags of SkMultiSend. */
enum {
  MSDP_SEND_PLAIN = 101,   /* send now, no delivery receipt (what the reminder runs pass) */
  MSDP_SEND_RECEIPT = 102  /* send now and ask the gateway for a delivery receipt */
};

/*
 * Opens the gateway session. addresses: "host:port" entries separated by ";" (or ","); a host may be an IPv6
 * address in brackets; an entry without a port uses 2775. Each entry is tried in order until one accepts
 * the bind (as a transmitter, with system type "VELTRANE"). The connection goes through the proxy when
 * proxyMode is not MSDP_PROXY_NONE: HTTP CONNECT (Basic login when proxyUser is not empty), SOCKS4 (proxyUser
 * as the user id; SOCKS4a when the proxy host cannot resolve the gateway's name) or SOCKS5 (user name and
 * password login when proxyUser is not empty). proxyHost and proxyPort are ignored without a proxy.
 * Returns MSDP_OK or one of the MSDP_E_ codes; an open session is closed first.
 */
int SkInit(const char* addresses, const char* userName, const char* password, int proxyMode,
           const char* proxyHost, int proxyPort, const char* proxyUser, const char* proxyPassword);

/*
 * Sends text to every number of numbers, one message per number, and waits for the gateway's answer to each.
 *
 * numbers: separated by "," ";" "，" "；" or blanks; a number is up to 20 digits, with an optional leading "+"
 * (international). sendFlag: MSDP_SEND_PLAIN or MSDP_SEND_RECEIPT. extraText1: the sender address shown on
 * the phone (up to 20 bytes; empty: the gateway's own). extraText2: the SMPP service type (up to 5 bytes;
 * empty: the gateway's default).
 *
 * A text of ASCII characters the GSM 03.38 default alphabet holds goes in that alphabet, one septet per
 * octet, "^ { } \ [ ~ ] |" as its two-septet escapes (up to 160 septets, else segments of 153); any other
 * text (a "`" or a control character other than LF, CR and FF included) as UCS-2 (up to 70 units, else
 * segments of 67). No character is split across segments; segments carry a concatenation header, at most
 * 255 of them.
 *
 * Results: buffer1 gets one line "number:message id" per number the gateway accepted (the id of the first
 * segment), buffer2 one line "number:status" per number refused, status being the SMPP command status in
 * eight hex digits ("0x0000000B"): the gateway's, or 0x0000000B for a text that is not a phone number,
 * 0x00000001 for a message over 255 segments (neither is sent), 0xFFFFFFFF when the gateway did not answer
 * (the session is then closed and the numbers after it get the same). Lines are separated by LF CR
 * ("\n\r"), with none after the last; nothing else is written, not even a terminating zero. On entry
 * *length1 and *length2 hold the capacities of the buffers; on return the bytes written. A line that does not
 * fit is left out whole, as are the lines after it in the same buffer (MSDP_E_RESULTS_CUT).
 */
int SkMultiSend(int sendFlag, const char* extraText1, const char* extraText2, const char* numbers,
                const char* text, char* buffer1, char* buffer2, int* length1, int* length2);

/* Unbinds and closes the session; harmless without one. Returns MSDP_OK. */
int SkLogout(void);

typedef int (*SkInitFn)(const char*, const char*, const char*, int, const char*, int, const char*, const char*);
typedef int (*SkMultiSendFn)(int, const char*, const char*, const char*, const char*, char*, char*, int*, int*);
typedef int (*SkLogoutFn)(void);

#ifdef __cplusplus
}
#endif
#endif
