#pragma once
// Which links the network clients follow. Requests carry credentials in their query
// and downloads bring show content, so only HTTPS (with Qt's certificate checks, whose
// errors are never ignored) is followed; plain HTTP only to a literal loopback address
// (127.0.0.0/8, ::1), which is what the tests' fake server listens on. Every other
// scheme (file:, qrc:, data:, ftp:, ...) is refused before any request is made.

#include <QUrl>

#include <string>

class QNetworkReply;
class QNetworkRequest;

namespace qarn::networking {

// True when the link may be requested. Otherwise `reason` says why in words that are
// safe to log: the scheme's name or that the host is not loopback, never the link.
bool IsAllowedLink(const QUrl& url, std::string* reason = nullptr);

// Redirects are followed only to links IsAllowedLink allows: call the first before
// the request is sent, the second on its reply (a refused redirect aborts the reply,
// which then ends with an error and no HTTP status of success).
void SetRedirectPolicy(QNetworkRequest& request);
void GuardRedirects(QNetworkReply* reply);

// A server-supplied text parsed the way the clients parse links (leniently).
QUrl LinkFromText(const std::string& text);

}  // namespace qarn::networking
