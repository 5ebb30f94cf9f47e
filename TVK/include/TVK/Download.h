// Blocking HTTP(S) downloads into a file or as text, and the clipboard stubs.
//
// Each call makes its own transfer on the calling thread. Only http and https are
// spoken, also across redirects, with TLS verification on; an HTTP error status
// counts as a failure. The limits keep a dead or trickling server from holding
// the calling thread for long.
#pragma once

#include <TVK/Strings.h>

#include <cstddef>
#include <cstdio>

struct TransferLimits {
    long connectTimeoutSeconds = 10;
    // A transfer slower than this many bytes per second for lowSpeedSeconds is ended.
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 30;
    long maxRedirects = 5;
    // Text downloads larger than this fail; the text is meant to be read whole.
    std::size_t maxTextBytes = std::size_t(1) << 20;
};

// Writes the body into `file` (opened for writing) and closes it in every case; the
// caller deletes a file it does not want. False, with a "CurlError:" line, when the
// transfer failed or the file could not be written.
bool downloadURLToFile(FILE* file, const vktstring& url, const TransferLimits& limits = TransferLimits());

// The body up to its first zero byte into `text`; an empty body leaves `text` as it
// was. False, with error lines and `text` untouched, when the transfer failed. The
// user agent is sent when not empty.
bool DownloadURLTextContents(const vktstring& url, vktstring& text, const vktstring& userAgent,
                             const TransferLimits& limits = TransferLimits());

// There is no clipboard access on this platform: nothing is stored, nothing read.
int setClipboardText(const vktstring& text); // 0
bool getClipboardText(vktstring& text);      // empties the text, false
